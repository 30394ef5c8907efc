// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Variant.h"
#include "stats/FieldTrial.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The field book: one row per plot of a replicated trial, columns found by their heading in
// row 1 (population, generation, block) and one more column per trait measured. The import
// reads a first worksheet as a field book only when row 1 holds all three headings; any
// other sheet keeps the layout of means, one population per row.

namespace varnel::fieldbook {

// Where the columns are, counted from 1 as on the sheet.
struct Layout
{
    int populationColumn = 0;
    int generationColumn = 0;
    int blockColumn = 0;
    struct TraitColumn
    {
        int column = 0;
        QString name; // the heading as written, without surrounding spaces
    };
    std::vector<TraitColumn> traits; // in sheet order; may be empty (refused on reading)
};

// A heading as compared: accents removed, case folded, surrounding spaces dropped.
QString headingKey(QStringView heading);

// Reads row 1 of the block (the values of A1 to the last used cell, as the spreadsheet
// stand-in hands them over). nullopt unless it holds a population, a generation and a block
// heading: the sheet is then read as means. Throws varnel::Error when row 1 names one of
// the three twice.
std::optional<Layout> detectLayout(const sheet::Variant& block, const QString& sheetName = {});

struct Trait
{
    QString name;
    int column = 0;
    stats::TrialPlots plots; // populations and blocks in the field book's order
};

struct FieldBook
{
    Layout layout;
    QStringList populations; // in the order of their first plot
    QStringList blocks;      // in the order of their first plot
    std::vector<Trait> traits;
    int plotRows = 0; // rows that hold a plot
    // The sheet row of each plot, indexed as every trait's plots; 0 where none was given.
    std::vector<int> rowOfPlot;
};

// Groups the plots below row 1 by population, generation and block, one set of plots per
// trait. Names are the cells' texts as the import shows them (numbers in the general format
// with the decimal separator). Rows with nothing in the layout's columns are skipped. Throws
// varnel::Error, in Portuguese and naming the worksheet and the cell or rows, for a field
// book that cannot be analysed as it stands: an empty or unreadable key cell, an unknown
// generation, a trait cell that is not a number, one population, generation and block on two
// rows, a population without one generation in every block, fewer than two blocks, no trait,
// and more plots missing than present (which would also ask for room out of all proportion).
FieldBook readFieldBook(const sheet::Variant& block, const Layout& layout, QChar decimalSeparator,
                        const QString& sheetName = {});

// The generation a cell names: S0, S1 or S2 in any case, or its inbreeding coefficient 0,
// 0.5 or 0.75 as a number or a text with either decimal mark. nullopt for anything else.
std::optional<int> parseGeneration(const sheet::Variant& value);

// "A1" style name of a cell, rows and columns from 1.
QString cellName(int row, int column);

} // namespace varnel::fieldbook
