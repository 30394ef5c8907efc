#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a sheet of ROWS populations for the command-line tests, longer than the stretches
the tool estimates at a time: make_long_sheet.py OUT.csv|OUT.xlsx ROWS [ROW=NAME;S0;S1;S2 ...].
Row 1 holds the headings; sheet row r >= 2 is "Linha r;10;8;7" unless given. In an .xlsx a
value starting with # is that error value, one that reads as a number is a number, and the
rest are inline texts."""
import sys
import zipfile

out, rows = sys.argv[1], int(sys.argv[2])
given = {}
for arg in sys.argv[3:]:
    row, cells = arg.split("=", 1)
    given[int(row)] = cells.split(";")
sheet = [["População", "S0", "S1", "S2"]]
for r in range(2, rows + 2):
    sheet.append(given.get(r, ["Linha %d" % r, "10", "8", "7"]))

if out.endswith(".csv"):
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(";".join(cells) + "\n" for cells in sheet)
    sys.exit(0)


def cell(ref, value):
    if value.startswith("#"):
        return '<c r="%s" t="e"><v>%s</v></c>' % (ref, value)
    try:
        float(value)
        return '<c r="%s"><v>%s</v></c>' % (ref, value)
    except ValueError:
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, value)


main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
data = "".join('<row r="%d">%s</row>' % (r, "".join(cell("ABCD"[c] + str(r), v) for c, v in enumerate(cells)))
               for r, cells in enumerate(sheet, start=1))
parts = {
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
    'package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
    'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/'
    'workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
    'spreadsheetml.worksheet+xml"/></Types>',
    "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
    'package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/>'
    '</Relationships>' % rel,
    "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets><sheet '
    'name="Longa" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, rel),
    "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.'
    'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/worksheet" '
    'Target="worksheets/sheet1.xml"/></Relationships>' % rel,
    "xl/worksheets/sheet1.xml": '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s'
    '</sheetData></worksheet>' % (main, data),
}
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
