// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/SheetImport.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "sheet/ReadLimits.h"
#include "sheet/formula/Formula.h"

#include <algorithm>
#include <optional>

namespace varnel::sheet {

namespace {

// The elements of a block that hold a value, row by row and in column order: the fill
// visits these, so the empty positions of a block, however many, cost nothing.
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

    // The column of the next element of block row `row` that holds a value, up to column
    // `limit`, or 0 when the row has no more. Rows must come in order.
    int next(int row, int limit)
    {
        if (const Worksheet* sheet = m_block.sheet.get()) {
            const auto& cells = sheet->cells();
            const int sheetRow = m_block.top + row - 1;
            while (m_next < cells.size() &&
                   (cells[m_next].row < sheetRow ||
                    (cells[m_next].row == sheetRow && cells[m_next].column < m_block.left)))
                ++m_next;
            if (m_next == cells.size() || cells[m_next].row != sheetRow ||
                cells[m_next].column > qint64(m_block.left) + limit - 1)
                return 0;
            m_current = m_next++;
            return cells[m_current].column - m_block.left + 1;
        }
        const auto& present = m_block.present;
        const quint64 rowStart = quint64(row - 1) * quint64(m_block.columns);
        while (m_next < present.size() && present[m_next].index < rowStart)
            ++m_next;
        if (m_next == present.size() || present[m_next].index >= rowStart + quint64(limit))
            return 0;
        m_current = m_next++;
        return int(present[m_current].index - rowStart) + 1;
    }

    // The text of the element next() found, as variantToText gives it. A worksheet's
    // numbers and texts, nearly all of a block, skip the variant.
    CellText text(QChar decimalSeparator, GeneralNumberText& buffer)
    {
        if (const Worksheet* sheet = m_block.sheet.get()) {
            const Worksheet::Cell& cell = sheet->cells()[m_current];
            if (cell.kind == CellValue::Kind::Number)
                return formatGeneral(cell.number, decimalSeparator, buffer);
            if (cell.kind == CellValue::Kind::Text)
                return variantTextOf(sheet->text(cell));
            m_made = Variant::fromCell(*sheet, cell);
            return variantToText(m_made, decimalSeparator, buffer);
        }
        return variantToText(m_block.present[m_current].value, decimalSeparator, buffer);
    }

private:
    const VariantArray& m_block;
    size_t m_next = 0;
    size_t m_current = 0;
    Variant m_made; // the last element made from a cell, which the text returned may view
};

// What the fill has copied so far, against the limits of the grid; a refusal names the
// sheet and its cell.
class FillBudget
{
public:
    explicit FillBudget(const VariantArray* block)
    {
        if (block) {
            m_top = block->top;
            m_left = block->left;
            if (block->sheet)
                m_sheet = block->sheet->name();
        }
    }

    // Before writing `text` at block position [row, column].
    void take(int row, int column, CellText text)
    {
        if (text.isEmpty())
            return;
        if (text.size() > limits::maxCellText)
            refuse(limits::cellTextTooLong(m_sheet, sheetRow(row), sheetColumn(column)));
        m_characters += text.size();
        if (m_characters > limits::maxGridCharacters)
            refuse(QStringLiteral("%1 tem mais de %2 caracteres de texto ao chegar à célula %3, mais do que o "
                                  "programa pode carregar.")
                       .arg(sheetLabel(), limits::countText(limits::maxGridCharacters), cell(row, column)));
        // A row takes its columns up to its last text.
        if (m_positions + column > limits::maxGridPositions)
            refuse(QStringLiteral("%1 ocupa mais de %2 posições de célula na grade ao chegar à célula %3 (cada "
                                  "linha, até o seu último valor), mais do que o programa pode carregar.")
                       .arg(sheetLabel(), limits::countText(limits::maxGridPositions), cell(row, column)));
        m_rowWidth = column;
    }

    void endRow()
    {
        m_positions += m_rowWidth;
        m_rowWidth = 0;
    }

private:
    qint64 sheetRow(int row) const { return qint64(m_top) + row - 1; }
    qint64 sheetColumn(int column) const { return qint64(m_left) + column - 1; }
    QString cell(int row, int column) const { return cellName(int(sheetRow(row)), int(sheetColumn(column))); }
    QString sheetLabel() const
    {
        return m_sheet.isEmpty() ? QStringLiteral("A planilha") : QStringLiteral("A planilha \"%1\"").arg(m_sheet);
    }
    [[noreturn]] static void refuse(const QString& message) { throw Error(message, ErrorKind::TooLarge); }

    QString m_sheet;
    int m_top = 1;
    int m_left = 1;
    qint64 m_characters = 0;
    qint64 m_positions = 0;
    int m_rowWidth = 0;
};

} // namespace

struct BlockFill::State
{
    State(const Variant& block, int lastColumn)
        : block(block), values(block.array()), budget(values), lastColumn(lastColumn),
          inArray(values ? std::min(lastColumn, values->columns) : 0)
    {
        if (values)
            cursor.emplace(*values);
    }

    const Variant& block;
    const VariantArray* values;
    std::optional<BlockCursor> cursor;
    FillBudget budget;
    GeneralNumberText numberText;
    int lastColumn;
    int inArray; // the columns the array holds; the first one past them is the automation's error
};

BlockFill::BlockFill(const Variant& block, int lastColumn) : m_state(std::make_unique<State>(block, lastColumn))
{
}

BlockFill::~BlockFill() = default;

void BlockFill::fill(CellStore& cells, int rowOffset, int lastRow, int& row, int& column, QChar decimalSeparator)
{
    State& s = *m_state;
    const Variant& block = s.block;
    const VariantArray* const values = s.values;
    const int lastColumn = s.lastColumn;
    const int inArray = s.inArray;
    cells.reserveRows(lastRow - rowOffset + 1);
    do {
        const int gridRow = row - rowOffset;
        column = 1;
        if (lastColumn >= 1) {
            if (!values || row > values->rows)
                variantElement(block, row, column); // throws the automation's error
            // Element by element in column order, as a walk over every position would
            // write them: the positions between two values get empty text, which costs
            // only where the grid holds an earlier text.
            while (const int next = s.cursor->next(row, inArray)) {
                cells.clearCells(gridRow, column - 1, next - 1);
                column = next;
                const CellText text = s.cursor->text(decimalSeparator, s.numberText);
                s.budget.take(row, column, text);
                cells.setCell(column - 1, gridRow, text);
                ++column;
            }
            cells.clearCells(gridRow, column - 1, inArray);
            column = inArray + 1;
            if (column <= lastColumn)
                variantElement(block, row, column); // beyond the array: throws
            column = lastColumn + 1;
            s.budget.endRow();
        }
        ++row;
        cells.setRowCount(row - rowOffset + 1);
    } while (row <= lastRow);
}

void fillCellsFromBlock(CellStore& cells, const Variant& block, int lastRow, int lastColumn, int& row,
                        int& column, QChar decimalSeparator)
{
    row = 1;
    BlockFill(block, lastColumn).fill(cells, 0, lastRow, row, column, decimalSeparator);
}

} // namespace varnel::sheet
