// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sheet/Variant.h"

#include <QChar>
#include <memory>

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

// The same fill a stretch of rows at a time, for a caller that is done with each stretch
// before it takes the next: the grid then never holds more than a stretch. The limits on
// the grid's texts count over the whole block, as in one fill.
class BlockFill
{
public:
    // `block` must outlive the fill.
    BlockFill(const Variant& block, int lastColumn);
    ~BlockFill();
    BlockFill(const BlockFill&) = delete;
    BlockFill& operator=(const BlockFill&) = delete;

    // Copies block rows `row` to `lastRow` (at least row `row`), block row r into grid row
    // r - rowOffset, with the row count and errors of fillCellsFromBlock counted in grid
    // rows. `row` and `column` are the loop variables; stretches must come in row order,
    // each one starting where the one before stopped.
    void fill(CellStore& cells, int rowOffset, int lastRow, int& row, int& column, QChar decimalSeparator);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace varnel::sheet
