// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/formula/FormulaAst.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// .xls formulas as the file stores them: parsed tokens (BIFF5 and BIFF8) in reverse Polish
// order. They are turned into the shared formula tree and computed by the formula engine.

namespace varnel::sheet {

// What the tokens of one workbook need to be understood.
struct BiffFormulaContext
{
    bool biff8 = true;
    // BIFF8: for each entry of the EXTERNSHEET table, the worksheet (0-based index in the
    // book) it names, or -1 for another workbook, a range of sheets or a sheet that is not
    // a worksheet.
    std::vector<int> externSheets;
    // BIFF5: the text of a byte string in the workbook's code page.
    std::function<QString(QByteArrayView)> decodeByteString;
};

struct PendingBiffFormula
{
    int sheet;  // 0-based worksheet index in the book
    int row;    // 1-based
    int column; // 1-based
    // The formula's parsed tokens (rgce). For a cell of a shared formula, the shared
    // tokens, whose relative references count from this cell. Empty when the formula
    // cannot be recovered (an array formula, a missing shared definition).
    QByteArray tokens;
    bool shared = false;
    bool keepStoredResult = false; // as in PendingFormula
    bool dateOrTime = false;       // as in PendingFormula
};

void computeBiffFormulas(Workbook& book, const std::vector<PendingBiffFormula>& formulas,
                         const BiffFormulaContext& context);

} // namespace varnel::sheet

namespace varnel::sheet::formula {

// `row` and `column` (1-based) are the formula's cell, from which the relative references
// of shared tokens count.
std::optional<Node> parseBiff(QByteArrayView tokens, bool shared, int row, int column, const Workbook& book,
                              int sheet, const BiffFormulaContext& context);

} // namespace varnel::sheet::formula
