/*
 * Looks up worksheets by 0-based index and cells by 1-based position; a bad index throws, while a
 * position without a value gives an empty cell.
 */
#include "sheet/XlsWorkbook.h"

#include "core/Errors.h"

#include <algorithm>

namespace varnel::sheet {

const CellValue& XlsWorksheet::value(int row, int column) const
{
    static const CellValue empty;
    // The search needs m_cells sorted by (row, column). It finds the first cell not before the
    // key, which may be a later one, hence the equality test.
    auto it = std::lower_bound(m_cells.begin(), m_cells.end(), std::pair(row, column),
                               [](const Cell& c, std::pair<int, int> key) {
                                   return std::pair(c.row, c.column) < key;
                               });
    if (it == m_cells.end() || it->row != row || it->column != column)
        return empty;
    return it->value;
}

const XlsWorksheet& XlsWorkbook::worksheet(int index) const
{
    if (index < 0 || index >= worksheetCount())
        throw Error(QStringLiteral("The workbook has no worksheet number %1").arg(index + 1));
    return m_worksheets[size_t(index)];
}

XlsWorkbook XlsWorkbook::open(const QString& path)
{
    throw Error(QStringLiteral("Cannot read workbook %1 yet").arg(path));
}

XlsWorkbook XlsWorkbook::fromBytes(QByteArray)
{
    throw Error(QStringLiteral("Cannot read workbooks yet"));
}

} // namespace varnel::sheet
