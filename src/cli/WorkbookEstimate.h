// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellStore.h"
#include "fieldbook/FieldBook.h"
#include "fieldbook/TraitAnalysis.h"
#include "stats/FieldTrial.h"

#include <QChar>
#include <QString>

namespace varnel::cli {

// Imports the first worksheet of a workbook exactly as the main window's "Carregar XLS"
// does (same spreadsheet stand-in, same block fill, same value-to-text conversion) and
// runs the estimation once over it: the grid the window would show, headings in row 0.
// Throws varnel::Error with the message the window's error box would show.
CellStore estimateWorkbook(const QString& path, QChar decimalSeparator);

// Where a means layout's grid goes when the caller keeps none of it but its text: each
// stretch of rows as soon as it is estimated, the headings (row 0) first, so that a sheet of
// a million rows never stands in memory as a grid. The rows come in order; the caller
// must hold them back until the estimate returns, since a later row may still fail.
class GridRows
{
public:
    virtual ~GridRows() = default;
    // Rows fromRow to toRow - 1 of `cells` are final; `cells` has the whole grid's column
    // count. Its other rows belong to other stretches.
    virtual void rows(const CellStore& cells, int fromRow, int toRow) = 0;
};

using TraitEstimate = fieldbook::TraitEstimate;

// A workbook of either layout: the means layout's grid, or a field book's traits.
struct WorkbookEstimate
{
    CellStore grid;                               // means layout only, unless handed over
    bool gridHandedOver = false;                  // the means layout's rows went to a GridRows
    std::optional<fieldbook::FieldBook> fieldBook; // set for a field book
    std::vector<TraitEstimate> traits;            // a field book's traits, in its order
    QString notice;                               // a field book's columns left out, numbers read from text
};

// As estimateWorkbook, but a first worksheet whose row 1 heads a field book is read as one
// and each trait estimated from its least-squares means. `trait`, when not empty, keeps the
// one trait of that name (accents, case and runs of whitespace aside; the name without its
// unit in brackets also serves), and a field book without it is an error naming the traits
// it has. With `gridRows`, a means layout's grid
// goes there stretch by stretch in place of `grid` (same texts, same errors).
WorkbookEstimate estimateAnyWorkbook(const QString& path, QChar decimalSeparator, const QString& trait = {},
                                     GridRows* gridRows = nullptr);

} // namespace varnel::cli
