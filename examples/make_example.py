#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes ensaio_milho.xls, an example trial workbook for Varnel.

Twelve maize populations, one per row from row 1 (no heading row): the name in
column A and the mean grain yield (t/ha) of the non-inbred generation S0 and of
the first and second selfed generations S1 and S2 in columns B, C and D.
Needs Debian's python3-xlwt:  /usr/bin/python3 examples/make_example.py
"""
import os
import xlwt

POPULATIONS = [
    ("BR 106", 6.84, 5.21, 4.47),
    ("BR 105", 6.52, 5.09, 4.38),
    ("Piranão VD-2", 5.97, 4.88, 4.31),
    ("Sintético Elite", 7.12, 5.36, 4.55),
    ("Cateto SE", 4.86, 4.12, 3.77),
    ("Saracura BR 154", 6.25, 4.73, 4.02),
    ("Nitroflint", 5.43, 4.51, 4.08),
    ("Dentado Composto", 6.91, 5.02, 4.19),
    ("Flint Composto", 5.68, 4.62, 4.11),
    ("CMS 22", 6.37, 4.96, 4.33),
    ("CMS 39", 6.03, 4.79, 4.24),
    ("AL Bandeirante", 6.58, 5.14, 4.40),
]


def main():
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Ensaio 2023")
    two_decimals = xlwt.easyxf(num_format_str="0.00")
    sheet.col(0).width = 256 * 20
    for r, (name, s0, s1, s2) in enumerate(POPULATIONS):
        sheet.write(r, 0, name)
        for c, mean in enumerate((s0, s1, s2), start=1):
            sheet.write(r, c, mean, two_decimals)
    book.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ensaio_milho.xls"))


if __name__ == "__main__":
    main()
