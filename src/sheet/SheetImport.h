// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Variant.h"

#include <QChar>

namespace varnel {
class CellStore;
}

namespace varnel::sheet {

// Copies a sheet's block of values into the grid's cells as text: sheet row r goes to
// grid row r, sheet column c to grid column c - 1. `row` and `column` are the loop
// variables, which the caller owns (the window keeps them at module level).
//
// Each row's cells are written before the row count is raised to cover them, and the
// bound is tested after each row, so sheet row 1 is copied even when lastRow < 1. On
// success the row count is one above the last row copied; on an element without a text
// form the cells written so far stay and the error propagates.
void fillCellsFromBlock(CellStore& cells, const Variant& block, int lastRow, int lastColumn, int& row,
                        int& column, QChar decimalSeparator);

} // namespace varnel::sheet
