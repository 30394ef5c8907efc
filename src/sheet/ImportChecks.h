// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"
#include "sheet/Variant.h"

#include <QChar>
#include <QString>

namespace varnel {
class CellStore;
}

// What the workbook import does around the block fill, the same in the window and the
// command-line tool: recognise a heading row, empty what an earlier workbook left in the
// columns the estimation uses, and say in Portuguese where a failure lies in the sheet.
namespace varnel::sheet {

// The grid columns the estimation reads (1 to 3) or writes (4 to 12).
inline constexpr int lastEstimatedColumn = 12;

// Row 1 is a heading row when the values of B1, C1 and D1 (a block of one row and three
// columns) are all texts and none of them reads as a number, with the user's decimal
// separator or the other mark.
bool isHeadingRow(const Variant& b1ToD1, QChar decimalSeparator);

// The grid's column count after a fill of `sheetColumns` columns: the sheet's columns and the
// nine computed ones; after a heading row, the sheet's columns up to the 13 of the grid, so that
// a workbook the program wrote (its 13 headed columns) comes back as the grid it was.
int importedColumnCount(int sheetColumns, bool headingRowSkipped);

// Empties the cells of grid rows 1 to `rows`, columns `sheetColumns` to 12, which the fill
// did not write: nothing an earlier workbook left there may reach a figure.
void emptyCellsBeyondSheet(CellStore& cells, int rows, int sheetColumns);

// Where in the sheet the import's data lies: grid row r is sheet row r + rowOffset.
struct SheetPlace
{
    QString sheetName;
    int rowOffset = 0;
    // Named in place of the sheet when it has no name (a .csv): the file's name.
    QString fileName = {};
};

// The error to show when the estimation over an imported grid stopped at `gridRow`: the
// error's own text, then a line naming the worksheet and the cell (or row) and what belongs
// there. Errors that do not come from a row's figures pass unchanged.
Error estimationErrorAt(const Error& error, const CellStore& cells, int gridRow, const SheetPlace& place,
                        QChar decimalSeparator);

// The same for a fill that stopped at the element [row, column] of the block.
Error fillErrorAt(const Error& error, const Variant& block, int row, int column, const SheetPlace& place);

// "first line" + its full stop (as the error box would add it) + "\n" + detail.
QString withDetail(const QString& systemText, const QString& detail);

} // namespace varnel::sheet
