#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a LibreOffice-saved .xlsx (or .ods, when OUT ends in .ods) of ROWS cultivars (name,
S0, S1, S2) for the reading benchmarks: make_cultivars_xlsx.py ROWS OUT.xlsx|OUT.ods|OUT.csv.
A .csv holds the same rows as plain comma-separated text, the form LibreOffice converts.
With LibreOffice (libreoffice-calc-nogui) the rows are written as CSV first and converted by
soffice, so the file is LibreOffice's own (shared strings, its row and cell attributes).
Without it an .xlsx is written directly in the same layout (the parts, attributes and
number texts LibreOffice 7.4 writes for these rows); an .ods still needs LibreOffice."""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def rows_of(rows):
    for i in range(1, rows + 1):
        yield ("Cultivar %06d" % i, "%.2f" % (10 + i % 97 * 0.37), "%.3f" % (9 + i % 89 * 0.311),
               "%d" % (8 + i % 13))


def number_text(text):
    # LibreOffice writes the shortest text that reads back as the same double.
    return repr(float(text)).removesuffix(".0")


def write_xlsx_directly(rows, out):
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    sheet = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet %s xmlns:r="%s">'
             '<sheetPr filterMode="false"><pageSetUpPr fitToPage="false"/></sheetPr>'
             '<dimension ref="A1:D%d"/><sheetViews><sheetView showFormulas="false" showGridLines="true" '
             'showRowColHeaders="true" showZeros="true" rightToLeft="false" tabSelected="true" '
             'showOutlineSymbols="true" defaultGridColor="true" view="normal" topLeftCell="A1" '
             'colorId="64" zoomScale="100" zoomScaleNormal="100" zoomScalePageLayoutView="100" '
             'workbookViewId="0"><selection pane="topLeft" activeCell="A1" activeCellId="0" sqref="A1"/>'
             '</sheetView></sheetViews><sheetFormatPr defaultColWidth="11.53515625" defaultRowHeight="12.8" '
             'zeroHeight="false" outlineLevelRow="0" outlineLevelCol="0"></sheetFormatPr><sheetData>'
             % (ns, rel, rows)]
    strings = []
    for r, (name, s0, s1, s2) in enumerate(rows_of(rows), start=1):
        sheet.append('<row r="%d" customFormat="false" ht="12.8" hidden="false" customHeight="false" '
                     'outlineLevel="0" collapsed="false"><c r="A%d" s="0" t="s"><v>%d</v></c>'
                     '<c r="B%d" s="0" t="n"><v>%s</v></c><c r="C%d" s="0" t="n"><v>%s</v></c>'
                     '<c r="D%d" s="0" t="n"><v>%s</v></c></row>'
                     % (r, r, len(strings), r, number_text(s0), r, number_text(s1), r, number_text(s2)))
        strings.append(name)
    sheet.append('</sheetData><printOptions headings="false" gridLines="false" gridLinesSet="true" '
                 'horizontalCentered="false" verticalCentered="false"/><pageMargins left="0.7875" '
                 'right="0.7875" top="1.05277777777778" bottom="1.05277777777778" header="0.7875" '
                 'footer="0.7875"/></worksheet>')
    shared = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst %s count="%d" uniqueCount="%d">'
              % (ns, rows, rows)]
    shared.extend('<si><t xml:space="preserve">%s</t></si>' % s for s in strings)
    shared.append('</sst>')
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?>\n<Types xmlns="http://schemas.'
        'openxmlformats.org/package/2006/content-types"><Override PartName="/_rels/.rels" ContentType="'
        'application/vnd.openxmlformats-package.relationships+xml"/><Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
        '<Override PartName="/xl/_rels/workbook.xml.rels" ContentType="application/vnd.openxmlformats-'
        'package.relationships+xml"/></Types>',
        "_rels/.rels": '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="http://schemas.'
        'openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" '
        'Target="xl/workbook.xml"/></Relationships>' % rel,
        "xl/workbook.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook %s '
        'xmlns:r="%s"><sheets><sheet name="cultivars" sheetId="1" state="visible" r:id="rId2"/></sheets>'
        '</workbook>' % (ns, rel),
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?>\n<Relationships xmlns="'
        'http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId2" '
        'Type="%s/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" '
        'Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (rel, rel),
        "xl/worksheets/sheet1.xml": "".join(sheet),
        "xl/sharedStrings.xml": "".join(shared),
    }
    with zipfile.ZipFile(out + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)
    os.replace(out + ".part", out)


def write_csv(rows, path):
    with open(path, "w", encoding="utf-8") as f:
        for row in rows_of(rows):
            f.write(",".join(row) + "\n")


def main():
    rows, out = int(sys.argv[1]), os.path.abspath(sys.argv[2])
    if out.endswith(".csv"):
        write_csv(rows, out + ".part")
        os.replace(out + ".part", out)
        return
    ods = out.endswith(".ods")
    if not ods and shutil.which("soffice") is None:
        write_xlsx_directly(rows, out)
        return
    target = "ods:calc8" if ods else "xlsx:Calc MS Excel 2007 XML"
    tmp = tempfile.mkdtemp()
    source = os.path.join(tmp, "cultivars.csv")
    write_csv(rows, source)
    profile = os.path.join(tmp, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                    "--infilter=CSV:44,34,76,1", "--convert-to", target,
                    "--outdir", tmp, source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.move(os.path.join(tmp, "cultivars.ods" if ods else "cultivars.xlsx"), out)
    shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
