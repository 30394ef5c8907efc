#include "core/CellStore.h"

#include <algorithm>

namespace varnel {

const QString& CellStore::emptyCell()
{
    static const QString empty;
    return empty;
}

void CellStore::setCell(int col, int row, const QString& text)
{
    setCell(col, row, QString(text));
}

void CellStore::setCell(int col, int row, QString&& text)
{
    if (row < 0 || col < 0)
        return; // no such cell: like the grid, ignore addresses before the first one
    if (text.isEmpty() &&
        (std::size_t(row) >= m_rows.size() || std::size_t(col) >= m_rows[std::size_t(row)].size()))
        return; // a cell never written reads as empty already: the store grows with the texts only
    if (std::size_t(row) >= m_rows.size())
        m_rows.resize(std::size_t(row) + 1);
    auto& cells = m_rows[std::size_t(row)];
    if (std::size_t(col) >= cells.size()) {
        // Room for all the grid's columns at once: an import fills the first ones, the
        // estimation then adds the rest.
        if (std::size_t(col) >= cells.capacity())
            cells.reserve(std::max({std::size_t(col) + 1, std::size_t(m_colCount), 2 * cells.capacity()}));
        cells.resize(std::size_t(col) + 1);
    }
    cells[std::size_t(col)] = std::move(text);
}

void CellStore::setColCount(int count)
{
    m_colCount = std::max(count, 1);
}

void CellStore::setRowCount(int count)
{
    m_rowCount = std::max(count, 1);
}

} // namespace varnel
