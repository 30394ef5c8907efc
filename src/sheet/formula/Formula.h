// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Workbook.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// Formulas whose stored result cannot be trusted: a writer that never calculated them
// (it asks the spreadsheet to "calculate on load"), or a result that cannot be one. The
// readers hand such formulas over once the whole workbook is read; each is computed where
// that can be done exactly as a spreadsheet does it, and otherwise its cell becomes
// CellValue::Kind::Uncalculated, which the import refuses.
//
// What is computed: numbers, texts, logical and error constants; + - * / ^, unary minus
// and plus, %, comparisons and &; references to cells and ranges on any worksheet of the
// book; SUM, AVERAGE, MIN, MAX, ROUND, ABS, SQRT, IF, TRUE and FALSE. Errors propagate as
// in a spreadsheet. Anything else (other functions, names, cycles, text used as a number,
// results on which spreadsheet programs disagree) is not computed.

namespace varnel::sheet {

enum class FormulaSyntax { Ooxml, Odf };

// 0-based sheet (worksheet index in the book), 1-based row and column. The text as the
// file stores it: OOXML without its leading '=' ("ROUND(F1,2)"), ODF with its namespace
// prefix ("of:=ROUND([.F1];2)").
struct PendingFormula
{
    int sheet;
    int row;
    int column;
    FormulaSyntax syntax;
    QString text;
    // For a stored result that is only suspect (0, an empty text): computed where possible,
    // since the computed value is exact either way, and left as stored where not.
    bool keepStoredResult = false;
    // The cell's format shows a date or a time: a number result is marked so
    // (CellValue::dateOrTime), as the reader marks a stored one.
    bool dateOrTime = false;
};

// Computes each pending formula exactly where it can and stores the result in its cell;
// one it cannot compute exactly becomes CellValue::Kind::Uncalculated (or keeps its stored
// value, with keepStoredResult). Call once all sheets are read and finished. A formula may refer to cells of
// other pending formulas, in any order; a cell missing from its sheet is added.
void computeFormulas(Workbook& book, const std::vector<PendingFormula>& formulas);

// The cell's name for messages: column letters and row, as "B1" or "AA10" (1-based).
QString cellName(int row, int column);

} // namespace varnel::sheet
