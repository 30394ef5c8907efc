#!/usr/bin/python3
"""Puts the licence's SPDX line at the head of every source file and script that lacks it.

C++ and Java files get "// SPDX-License-Identifier: GPL-3.0-or-later" as their first line;
shell and Python scripts get "# ..." as their first line, or as their second after a "#!"
line. Files that already name a licence in their first three lines are left alone, so running
it again changes nothing. Run from the top of the source tree: python3 scripts/add-spdx-headers.py
"""
import subprocess
import sys

LICENCE = "SPDX-License-Identifier: GPL-3.0-or-later"
SLASHES = (".cpp", ".h", ".hpp", ".cc", ".c", ".java")
HASHES = (".sh", ".py")
ROOTS = ("src/", "tests/", "bench/", "fuzz/", "scripts/", "examples/")


def main():
    files = subprocess.run(["git", "ls-files", "-z"], check=True, capture_output=True).stdout.split(b"\0")
    changed = 0
    for name in (f.decode() for f in files if f):
        if not name.startswith(ROOTS) or not name.endswith(SLASHES + HASHES):
            continue
        with open(name, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        if any(LICENCE.split(":")[0].encode() in line for line in lines[:3]):
            continue
        marker = ("// " if name.endswith(SLASHES) else "# ") + LICENCE
        at = 1 if lines and lines[0].startswith(b"#!") else 0
        lines.insert(at, marker.encode())
        with open(name, "wb") as f:
            f.write(b"\n".join(lines))
        changed += 1
    print("%d files given the SPDX line" % changed, file=sys.stderr)


if __name__ == "__main__":
    main()
