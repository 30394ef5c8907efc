#include "sheet/SheetImport.h"

#include "core/CellStore.h"

namespace varnel::sheet {

void fillCellsFromBlock(CellStore& cells, const Variant& block, int lastRow, int lastColumn, int& row,
                        int& column, QChar decimalSeparator)
{
    static const Variant empty;
    // The elements are visited in row order, so one cursor walks the stored ones alongside.
    const VariantArray* values = block.array();
    size_t next = 0;
    row = 1;
    do {
        for (column = 1; column <= lastColumn; ++column) {
            const Variant* element;
            if (values && row <= values->rows && column <= values->columns) {
                const quint64 index = quint64(row - 1) * quint64(values->columns) + quint64(column - 1);
                while (next < values->present.size() && values->present[next].index < index)
                    ++next;
                element = next < values->present.size() && values->present[next].index == index
                              ? &values->present[next].value
                              : &empty;
            } else {
                element = &variantElement(block, row, column); // throws the automation's error
            }
            cells.setCell(column - 1, row, variantToText(*element, decimalSeparator));
        }
        ++row;
        cells.setRowCount(row + 1);
    } while (row <= lastRow);
}

} // namespace varnel::sheet
