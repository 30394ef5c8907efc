#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads a written workbook back with tools that share no code with Varnel's writer and
prints what a spreadsheet program would see, as JSON:

  {"sheets": [{"name", "frozenRows", "widths": [...],
               "cells": [[{"type": "s"|"n"|"", "value", "bold", "format"}, ...], ...]}],
   "zip": {"firstName", "firstStored", "firstExtraLength"}}

.xlsx through openpyxl; .ods through zipfile and ElementTree; .csv through the csv module
(the separator given as the second argument).
"""
import csv
import json
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET


def read_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    sheets = []
    for ws in book.worksheets:
        cells = []
        for row in ws.iter_rows():
            out = []
            for c in row:
                if c.value is None:
                    out.append({"type": "", "value": None, "bold": bool(c.font.b), "format": c.number_format})
                elif isinstance(c.value, str):
                    out.append({"type": "s", "value": c.value, "bold": bool(c.font.b), "format": c.number_format})
                else:
                    out.append({"type": "n", "value": float(c.value), "bold": bool(c.font.b),
                                "format": c.number_format})
            cells.append(out)
        frozen = 0
        if ws.freeze_panes:
            frozen = ws[ws.freeze_panes].row - 1
        widths = []
        for col in range(1, ws.max_column + 1):
            letter = openpyxl.utils.get_column_letter(col)
            dim = ws.column_dimensions.get(letter)
            widths.append(dim.width if dim is not None and dim.customWidth else None)
        sheets.append({"name": ws.title, "frozenRows": frozen, "widths": widths, "cells": cells})
    return sheets


NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
    "config": "urn:oasis:names:tc:opendocument:xmlns:config:1.0",
}


def q(prefix, name):
    return "{%s}%s" % (NS[prefix], name)


def paragraph_text(p):
    """The text of a text:p with ODF's white-space rules (text:s, text:tab, text:line-break)."""
    parts = []

    def collapse(s):
        out = []
        for ch in s:
            if ch in " \t\n\r":
                ch = " "
                if out and out[-1] == " ":
                    continue
            out.append(ch)
        return "".join(out)

    if p.text:
        parts.append(collapse(p.text))
    for child in p:
        if child.tag == q("text", "s"):
            parts.append(" " * int(child.get(q("text", "c"), "1")))
        elif child.tag == q("text", "tab"):
            parts.append("\t")
        elif child.tag == q("text", "line-break"):
            parts.append("\n")
        else:
            parts.append(paragraph_text(child))
        if child.tail:
            parts.append(collapse(child.tail))
    text = "".join(parts)
    return text


def read_ods(path):
    with zipfile.ZipFile(path) as z:
        content = ET.fromstring(z.read("content.xml"))
        settings = ET.fromstring(z.read("settings.xml")) if "settings.xml" in z.namelist() else None
        ET.fromstring(z.read("META-INF/manifest.xml"))
    styles = {}
    data_styles = {}
    for st in content.iter(q("number", "number-style")):
        num = st.find(q("number", "number"))
        places = num.get(q("number", "decimal-places"))
        data_styles[st.get(q("style", "name"))] = "0." + "0" * int(places) if places and int(places) else "0"
    for st in content.iter(q("style", "style")):
        props = st.find(q("style", "text-properties"))
        col = st.find(q("style", "table-column-properties"))
        styles[st.get(q("style", "name"))] = {
            "bold": props is not None and props.get(q("fo", "font-weight")) == "bold",
            "format": data_styles.get(st.get(q("style", "data-style-name")), "General"),
            "width": col.get(q("style", "column-width")) if col is not None else None,
        }
    frozen = {}
    if settings is not None:
        for entry in settings.iter(q("config", "config-item-map-entry")):
            name = entry.get(q("config", "name"))
            if not name:
                continue
            items = {i.get(q("config", "name")): i.text for i in entry.findall(q("config", "config-item"))}
            if items.get("VerticalSplitMode") == "2":
                frozen[name] = int(items.get("VerticalSplitPosition", "0"))
    sheets = []
    for table in content.iter(q("table", "table")):
        name = table.get(q("table", "name"))
        widths = []
        for col in table.findall(q("table", "table-column")):
            repeat = int(col.get(q("table", "number-columns-repeated"), "1"))
            w = styles.get(col.get(q("table", "style-name")), {}).get("width")
            widths += [float(w[:-2]) if w and w.endswith("cm") else None] * repeat
        cells = []
        for row in table.findall(q("table", "table-row")):
            out = []
            for cell in row.findall(q("table", "table-cell")):
                style = styles.get(cell.get(q("table", "style-name")), {"bold": False, "format": "General"})
                kind = cell.get(q("office", "value-type"))
                paragraphs = cell.findall(q("text", "p"))
                text = "\n".join(paragraph_text(p) for p in paragraphs)
                if kind == "float":
                    out.append({"type": "n", "value": float(cell.get(q("office", "value"))), "text": text,
                                "bold": style["bold"], "format": style["format"]})
                elif kind == "string":
                    out.append({"type": "s", "value": text, "bold": style["bold"], "format": style["format"]})
                else:
                    out.append({"type": "", "value": None, "bold": style["bold"], "format": style["format"]})
            cells.append(out)
        sheets.append({"name": name, "frozenRows": frozen.get(name, 0), "widths": widths, "cells": cells})
    return sheets


def first_zip_entry(path):
    with open(path, "rb") as f:
        header = f.read(30)
        signature, _, _, method = struct.unpack("<IHHH", header[:10])
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        name = f.read(name_length).decode("utf-8")
    return {"firstName": name, "firstStored": method == 0, "firstExtraLength": extra_length}


def read_csv(path, separator):
    with open(path, "rb") as f:
        raw = f.read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw.decode("utf-8-sig")
    rows = list(csv.reader(text.splitlines(keepends=True), delimiter=separator, strict=True))
    cells = [[{"type": "s" if v else "", "value": v} for v in row] for row in rows]
    return [{"name": "", "frozenRows": 0, "widths": [], "cells": cells, "bom": bom,
             "crlf": text.count("\r\n") == text.count("\n")}]


def main():
    path = sys.argv[1]
    result = {}
    if path.lower().endswith(".xlsx"):
        result["sheets"] = read_xlsx(path)
        result["zip"] = first_zip_entry(path)
    elif path.lower().endswith(".ods"):
        result["sheets"] = read_ods(path)
        result["zip"] = first_zip_entry(path)
    else:
        result["sheets"] = read_csv(path, sys.argv[2])
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
