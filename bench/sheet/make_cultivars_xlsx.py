#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a LibreOffice-saved .xlsx (or .ods, when OUT ends in .ods) of ROWS cultivars (name,
S0, S1, S2) for the reading benchmarks: make_cultivars_xlsx.py ROWS OUT.xlsx|OUT.ods. Needs
LibreOffice (libreoffice-calc-nogui).
The rows are written as CSV first and converted by soffice, so the file is LibreOffice's
own (shared strings, its row and cell attributes)."""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    rows, out = int(sys.argv[1]), os.path.abspath(sys.argv[2])
    ods = out.endswith(".ods")
    target = "ods:calc8" if ods else "xlsx:Calc MS Excel 2007 XML"
    tmp = tempfile.mkdtemp()
    source = os.path.join(tmp, "cultivars.csv")
    with open(source, "w", encoding="utf-8") as f:
        for i in range(1, rows + 1):
            f.write("Cultivar %06d,%.2f,%.3f,%d\n" % (i, 10 + i % 97 * 0.37, 9 + i % 89 * 0.311, 8 + i % 13))
    profile = os.path.join(tmp, "profile")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                    "--infilter=CSV:44,34,76,1", "--convert-to", target,
                    "--outdir", tmp, source], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.move(os.path.join(tmp, "cultivars.ods" if ods else "cultivars.xlsx"), out)
    shutil.rmtree(tmp)


if __name__ == "__main__":
    main()
