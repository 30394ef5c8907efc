// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellStore.h"
#include "fieldbook/FieldBook.h"
#include "stats/FieldTrial.h"

#include <QChar>
#include <QString>

namespace varnel::cli {

// Imports the first worksheet of a workbook exactly as the main window's "Carregar XLS"
// does (same spreadsheet stand-in, same block fill, same value-to-text conversion) and
// runs the estimation once over it: the grid the window would show, headings in row 0.
// Throws varnel::Error with the message the window's error box would show.
CellStore estimateWorkbook(const QString& path, QChar decimalSeparator);

// One trait of a field book: its fit and the grid the window shows for it.
struct TraitEstimate
{
    int trait = 0; // in the field book
    QString name;
    stats::TrialFit fit;
    CellStore grid;
};

// A workbook of either layout: the means layout's grid, or a field book's traits.
struct WorkbookEstimate
{
    CellStore grid;                               // means layout only
    std::optional<fieldbook::FieldBook> fieldBook; // set for a field book
    std::vector<TraitEstimate> traits;            // a field book's traits, in its order
};

// As estimateWorkbook, but a first worksheet whose row 1 names population, generation and
// block is read as a field book and each trait estimated from its least-squares means.
// `trait`, when not empty, keeps the one trait of that name (accents, case and surrounding
// spaces aside; the name without its unit in brackets also serves), and a field book
// without it is an error naming the traits it has.
WorkbookEstimate estimateAnyWorkbook(const QString& path, QChar decimalSeparator, const QString& trait = {});

} // namespace varnel::cli
