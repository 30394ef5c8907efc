#pragma once

#include <QString>
#include <vector>

namespace varnel {

// The text cells of the estimates grid, addressed by (column, row) from 0.
// Any cell may be written, also beyond the counts; cells keep their text when the
// counts shrink; a cell never written reads as empty text. Counts are never below 1.
class CellStore
{
public:
    // Inline: the estimation reads 16 cells per row and pass.
    const QString& cell(int col, int row) const
    {
        // Negative addresses wrap to huge sizes and read as empty too.
        if (std::size_t(row) < m_rows.size()) {
            const auto& cells = m_rows[std::size_t(row)];
            if (std::size_t(col) < cells.size())
                return cells[std::size_t(col)];
        }
        return emptyCell();
    }
    void setCell(int col, int row, const QString& text);
    void setCell(int col, int row, QString&& text);

    int colCount() const { return m_colCount; }
    int rowCount() const { return m_rowCount; }
    void setColCount(int count);
    void setRowCount(int count);

private:
    static const QString& emptyCell();

    // Row-major rows grown on demand to the last non-empty text written: the estimation
    // touches 13 cells of a row at a time, and empty texts cost nothing where nothing was.
    std::vector<std::vector<QString>> m_rows;
    int m_colCount = 1;
    int m_rowCount = 1;
};

} // namespace varnel
