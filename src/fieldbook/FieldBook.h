// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Variant.h"
#include "stats/FieldTrial.h"

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The field book: the plots of a replicated trial, columns found by their heading in row 1.
// Two layouts are read:
//  - wide: one row per plot, a population, a generation and a block column (or a treatment
//    column that joins population and generation, "Pop8-S2"), then one column per trait,
//    perhaps with a row of units under the headings;
//  - long: one row per observation, with a trait-name column and a value column beside the
//    population, generation and block.
// Identifier, position, date and notes columns, columns of texts and a location or year
// column that names one environment are left out and listed in the book's notice; one that
// names several is refused. A sheet whose row 1 is not a field book's heading row keeps
// the layout of means, one population per row.

namespace varnel::fieldbook {

// Why a column of the sheet is not analysed.
enum class LeftOutReason { Identifier, Position, Date, Text, Empty, UnusedInLongLayout, SingleEnvironment };

struct LeftOutColumn
{
    int column = 0;
    QString name;
    LeftOutReason reason = LeftOutReason::Text;
};

// Where a field book was read from, for its messages: the worksheet, or the file when the
// sheet has no name of its own (a .csv).
struct Source
{
    Source(QString sheet = {}, QString file = {}) : sheetName(std::move(sheet)), fileName(std::move(file)) {}
    QString sheetName;
    QString fileName;
};

// Where the columns are, counted from 1 as on the sheet.
struct Layout
{
    int populationColumn = 0;
    int generationColumn = 0;
    int blockColumn = 0;
    // Set in place of the population and generation columns: texts such as "Pop8-S2".
    int treatmentColumn = 0;
    // The long layout's columns: the trait's name and its value.
    int traitNameColumn = 0;
    int valueColumn = 0;
    struct TraitColumn
    {
        int column = 0;
        QString name; // the heading with its whitespace collapsed, and the unit of a units row
    };
    std::vector<TraitColumn> traits; // the wide layout's, in sheet order
    std::vector<LeftOutColumn> leftOut;
    int firstPlotRow = 2; // 3 under a units row

    bool isLong() const { return traitNameColumn != 0; }
};

// A heading as compared: accents removed, case folded, underscores and runs of whitespace
// made one space, surrounding spaces dropped.
QString headingKey(QStringView heading);

// A heading as shown: line breaks and runs of spaces made one space, surrounding ones dropped.
QString collapsedHeading(QStringView heading);

// Whether row 1 (the values of A1 to the last used cell) is a field book's heading row:
// it names a population, a generation and a block column; or its filled cells are all
// texts and one of them names a block, a generation, a plot or a treatment column. The
// layout of means' own heading row (a name, then S0, S1 and S2) is not one.
bool headsFieldBook(const sheet::Variant& firstRow);

// The layout of a sheet (the values of A1 to its last used cell): nullopt when row 1 is not a
// field book's heading row. Throws varnel::Error, in Portuguese, for a field book that
// cannot be analysed as laid out: a key column named twice, or missing (saying what was
// found), numbered treatments, several environments.
std::optional<Layout> detectLayout(const sheet::Variant& block, const Source& source = {});

struct Trait
{
    QString name;
    int column = 0; // the wide layout's trait column, the long layout's value column
    stats::TrialPlots plots; // populations and blocks in the field book's order
    // The sheet row of each plot's value, indexed as `plots`; 0 where none was given.
    std::vector<int> rowOfPlot;
};

// A cell whose number was typed as text and read as a number.
struct TextNumberCell
{
    int row = 0;
    int column = 0;
};

struct FieldBook
{
    Layout layout;
    QStringList populations; // in the order of their first plot
    QStringList blocks;      // in the order of their first plot
    std::vector<Trait> traits;
    int plotRows = 0; // rows that hold a plot (the long layout: an observation)
    std::vector<TextNumberCell> textNumbers;
};

// Groups the plots by population, generation and block, one set of plots per trait. Names
// are the cells' texts as the import shows them (numbers in the general format with the
// decimal separator). Rows with nothing in the layout's columns are skipped. Throws
// varnel::Error, in Portuguese, naming the worksheet (or file) and every offending cell (up
// to ten, then how many more), for a field book that cannot be analysed as it stands: an
// empty or unreadable key cell, an unknown generation, a treatment that joins no population
// and generation, a trait cell that is not a number or reads as two, one population,
// generation and block on two rows (one trait of one plot, in the long layout), a
// population without one generation in every block, fewer than two blocks, no trait, and
// more plots missing than present.
FieldBook readFieldBook(const sheet::Variant& block, const Layout& layout, QChar decimalSeparator,
                        const Source& source = {});

// What the user is told once per book: the columns left out and why, and the cells whose
// numbers were typed as text. Empty when there is nothing to say.
QString readingNotice(const FieldBook& book);

// The generation a cell names: S0, S1 or S2 in any case, or its inbreeding coefficient 0,
// 0.5 or 0.75 as a number or a text with either decimal mark. nullopt for anything else.
std::optional<int> parseGeneration(const sheet::Variant& value);

// A number typed as text: digits with one decimal mark, either "." or ",", and a sign.
// "6,70" and "6.70" are 6.7; "6.700" or "1,250" could also be thousands, and "dez" is no
// number.
enum class TextNumberKind { Number, Ambiguous, NotANumber };
TextNumberKind readTextNumber(QStringView text, double& value);

// "A1" style name of a cell, rows and columns from 1.
QString cellName(int row, int column);

} // namespace varnel::fieldbook
