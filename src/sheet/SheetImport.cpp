#include "sheet/SheetImport.h"

#include "core/CellStore.h"

namespace varnel::sheet {

void fillCellsFromBlock(CellStore& cells, const Variant& block, int lastRow, int lastColumn, int& row,
                        int& column, QChar decimalSeparator)
{
    row = 1;
    do {
        for (column = 1; column <= lastColumn; ++column)
            cells.setCell(column - 1, row,
                          variantToText(variantElement(block, row, column), decimalSeparator));
        ++row;
        cells.setRowCount(row + 1);
    } while (row <= lastRow);
}

} // namespace varnel::sheet
