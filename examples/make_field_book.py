#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes caderno_milho.csv, an example field book for Varnel.

Four maize populations grown as S0, S1 and S2 in three randomised complete blocks, one
row per plot in field order (block by block, the plots in their drawn order), with two
traits: grain yield (t/ha) and plant height (cm). One height plot was lost (population
"Cateto SE", S1, block 2), so that trait's analysis is adjusted for a missing plot while
the yield is complete.
Plain Python 3, nothing to install:  python3 examples/make_field_book.py
"""
import csv
import os
import random

POPULATIONS = {  # name: S0 yield, yield lost per unit of F, S0 height
    "BR 106": (6.84, 3.1, 212),
    "Piranão VD-2": (5.97, 2.2, 168),
    "Cateto SE": (4.86, 1.5, 235),
    "CMS 39": (6.03, 1.9, 201),
}
F = {"S0": 0.0, "S1": 0.5, "S2": 0.75}
BLOCK_EFFECT = {1: 0.18, 2: -0.05, 3: -0.13}
LOST = ("Cateto SE", "S1", 2)


def main():
    rng = random.Random(2023)
    rows = []
    for block in (1, 2, 3):
        plots = [(name, gen) for name in POPULATIONS for gen in F]
        rng.shuffle(plots)
        for name, gen in plots:
            s0, loss, height = POPULATIONS[name]
            grain = s0 - loss * F[gen] + BLOCK_EFFECT[block] + rng.gauss(0, 0.15)
            tall = height * (1 - 0.12 * F[gen]) + 20 * BLOCK_EFFECT[block] + rng.gauss(0, 4)
            lost = (name, gen, block) == LOST
            rows.append([block, name, gen, f"{grain:.2f}", "" if lost else f"{tall:.0f}"])
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "caderno_milho.csv")
    with open(path, "w", newline="", encoding="utf-8") as out:
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(["Bloco", "População", "Geração", "Produtividade (t/ha)", "Altura (cm)"])
        writer.writerows(rows)


if __name__ == "__main__":
    main()
