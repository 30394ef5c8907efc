// SPDX-License-Identifier: GPL-3.0-or-later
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

    // The text of element [row, column], as variantToText gives it; positions must come in
    // row order. A worksheet's numbers and texts, nearly all of a block, skip the variant.
    QStringView textAt(int row, int column, QChar decimalSeparator, GeneralNumberText& buffer)
    {
        if (const Worksheet* sheet = m_block.sheet.get()) {
            const auto& cells = sheet->cells();
            const int sheetRow = m_block.top + row - 1;
            const int sheetColumn = m_block.left + column - 1;
            while (m_next < cells.size() &&
                   (cells[m_next].row < sheetRow ||
                    (cells[m_next].row == sheetRow && cells[m_next].column < sheetColumn)))
                ++m_next;
            if (m_next == cells.size() || cells[m_next].row != sheetRow || cells[m_next].column != sheetColumn)
                return {};
            const Worksheet::Cell& cell = cells[m_next];
            if (cell.kind == CellValue::Kind::Number)
                return formatGeneral(cell.number, decimalSeparator, buffer);
            if (cell.kind == CellValue::Kind::Text)
                return variantTextOf(sheet->text(cell));
            m_made = Variant::fromCell(*sheet, cell);
            return variantToText(m_made, decimalSeparator, buffer);
        }
        return variantToText(elementAt(row, column), decimalSeparator, buffer);
    }

private:
    const Variant& elementAt(int row, int column)
    {
        static const Variant empty;
        const auto& present = m_block.present;
        const quint64 index = quint64(row - 1) * quint64(m_block.columns) + quint64(column - 1);
        while (m_next < present.size() && present[m_next].index < index)
            ++m_next;
        return m_next < present.size() && present[m_next].index == index ? present[m_next].value : empty;
    }

    const VariantArray& m_block;
    size_t m_next = 0;
    Variant m_made; // the last element made from a cell, which the text returned may view
};

} // namespace

void fillCellsFromBlock(CellStore& cells, const Variant& block, int lastRow, int lastColumn, int& row,
                        int& column, QChar decimalSeparator)
{
    const VariantArray* values = block.array();
    std::optional<BlockCursor> cursor;
    if (values)
        cursor.emplace(*values);
    cells.reserveRows(lastRow + 1);
    GeneralNumberText numberText;
    row = 1;
    do {
        for (column = 1; column <= lastColumn; ++column) {
            if (values && row <= values->rows && column <= values->columns) {
                cells.setCell(column - 1, row, cursor->textAt(row, column, decimalSeparator, numberText));
            } else {
                const Variant element = variantElement(block, row, column); // throws the automation's error
                cells.setCell(column - 1, row, variantToText(element, decimalSeparator, numberText));
            }
        }
        ++row;
        cells.setRowCount(row + 1);
    } while (row <= lastRow);
}

} // namespace varnel::sheet
