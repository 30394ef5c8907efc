#include "sheet/Workbook.h"

#include "core/Errors.h"

#include <algorithm>

namespace varnel::sheet {

namespace {

bool before(const Worksheet::Cell& a, const Worksheet::Cell& b)
{
    return a.row != b.row ? a.row < b.row : a.column < b.column;
}

} // namespace

void Worksheet::finish()
{
    auto& cells = m_cells;
    // Writers store cells row by row; sort only what is out of order, and let a later
    // value for the same cell win.
    if (!std::is_sorted(cells.begin(), cells.end(), before))
        std::stable_sort(cells.begin(), cells.end(), before);
    size_t kept = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].row == cells[i].row && cells[kept - 1].column == cells[i].column)
            cells[kept - 1] = std::move(cells[i]);
        else if (kept != i)
            cells[kept++] = std::move(cells[i]);
        else
            ++kept;
    }
    cells.resize(kept);
    if (cells.capacity() > 2 * cells.size()) // a size hint that promised too much
        cells.shrink_to_fit();
    m_lastRow = 1;
    m_lastColumn = 1;
    for (const auto& c : cells) {
        m_lastRow = std::max(m_lastRow, c.row);
        m_lastColumn = std::max(m_lastColumn, c.column);
    }
}

const CellValue& Worksheet::value(int row, int column) const
{
    static const CellValue empty;
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), std::pair(row, column),
                               [](const Cell& c, std::pair<int, int> key) {
                                   return c.row != key.first ? c.row < key.first : c.column < key.second;
                               });
    if (it == m_cells.end() || it->row != row || it->column != column)
        return empty;
    return it->value;
}

const Worksheet& Workbook::worksheet(int index) const
{
    if (index < 0 || index >= worksheetCount())
        throw Error(QStringLiteral("The workbook has no worksheet number %1").arg(index + 1));
    return m_worksheets[size_t(index)];
}

Worksheet& Workbook::worksheet(int index)
{
    return const_cast<Worksheet&>(std::as_const(*this).worksheet(index));
}

} // namespace varnel::sheet
