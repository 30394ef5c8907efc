#include "sheet/SheetImport.h"

#include "core/CellStore.h"

#include <algorithm>
#include <optional>

namespace varnel::sheet {

namespace {

// The elements of a block in row order, for a caller that visits every position of it in
// turn: one cursor walks the stored values alongside.
class BlockCursor
{
public:
    explicit BlockCursor(const VariantArray& block) : m_block(block)
    {
        if (block.sheet) {
            const auto& cells = block.sheet->cells();
            m_next = size_t(std::lower_bound(cells.begin(), cells.end(), block.top,
                                             [](const Worksheet::Cell& c, int row) { return c.row < row; }) -
                            cells.begin());
        }
    }

    // Element [row, column]; positions must come in row order.
    Variant at(int row, int column)
    {
        if (const Worksheet* sheet = m_block.sheet.get()) {
            const auto& cells = sheet->cells();
            const int sheetRow = m_block.top + row - 1;
            const int sheetColumn = m_block.left + column - 1;
            while (m_next < cells.size() &&
                   (cells[m_next].row < sheetRow ||
                    (cells[m_next].row == sheetRow && cells[m_next].column < sheetColumn)))
                ++m_next;
            if (m_next < cells.size() && cells[m_next].row == sheetRow && cells[m_next].column == sheetColumn)
                return Variant::fromCell(*sheet, cells[m_next]);
            return Variant();
        }
        const auto& present = m_block.present;
        const quint64 index = quint64(row - 1) * quint64(m_block.columns) + quint64(column - 1);
        while (m_next < present.size() && present[m_next].index < index)
            ++m_next;
        return m_next < present.size() && present[m_next].index == index ? present[m_next].value : Variant();
    }

private:
    const VariantArray& m_block;
    size_t m_next = 0;
};

} // namespace

void fillCellsFromBlock(CellStore& cells, const Variant& block, int lastRow, int lastColumn, int& row,
                        int& column, QChar decimalSeparator)
{
    const VariantArray* values = block.array();
    std::optional<BlockCursor> cursor;
    if (values)
        cursor.emplace(*values);
    row = 1;
    do {
        for (column = 1; column <= lastColumn; ++column) {
            const Variant element = values && row <= values->rows && column <= values->columns
                                        ? cursor->at(row, column)
                                        : variantElement(block, row, column); // throws the automation's error
            cells.setCell(column - 1, row, variantToText(element, decimalSeparator));
        }
        ++row;
        cells.setRowCount(row + 1);
    } while (row <= lastRow);
}

} // namespace varnel::sheet
