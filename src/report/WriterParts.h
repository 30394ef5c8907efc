// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/GridWriter.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

// What the format writers share, inside the report library only.

namespace varnel::report::detail {

inline constexpr double maxXlsxColumnWidth = 255;

// Column widths in the units of the default font's digit: room for the longest text, a
// little more for proportional letters and the bold headings. Given the rows one by one,
// so that a writer that goes through them anyway need not make them again.
class ColumnWidths
{
public:
    void widen(const std::vector<OutputCell>& row)
    {
        if (m_longest.size() < row.size())
            m_longest.resize(row.size(), 0);
        for (size_t col = 0; col < row.size(); ++col)
            m_longest[col] = std::max(m_longest[col], double(row[col].text.size()));
    }
    std::vector<double> widths() const
    {
        std::vector<double> widths = m_longest;
        for (double& width : widths)
            width = std::min(maxXlsxColumnWidth, std::max(8.43, width * 1.15 + 2));
        return widths;
    }

private:
    std::vector<double> m_longest;
};

inline std::vector<double> columnWidths(const OutputSheet& sheet)
{
    ColumnWidths widths;
    std::vector<OutputCell> scratch;
    for (std::size_t r = 0; r < sheet.rowCount(); ++r)
        widths.widen(sheet.row(r, scratch));
    return widths.widths();
}

inline int decimalsOf(const OutputSheet& sheet, size_t col)
{
    return col < sheet.decimals.size() ? sheet.decimals[col] : -1;
}

// The decimals a number cell is shown with: its own in a held row, else its column's.
inline int decimalsOf(const OutputSheet& sheet, size_t col, const OutputCell& cell)
{
    return cell.decimals != OutputCell::columnDecimals && !sheet.makeRow ? cell.decimals
                                                                         : decimalsOf(sheet, col);
}

inline size_t widestRow(const OutputSheet& sheet)
{
    if (sheet.makeRow)
        return sheet.madeColumnCount;
    size_t widest = 0;
    for (const auto& row : sheet.rows)
        widest = std::max(widest, row.size());
    return widest;
}

// The package of each workbook format; they throw varnel::Error with the reason only.
QByteArray xlsxBytes(const OutputWorkbook& workbook);
// A written .xlsx read back: the zip opens, every member passes its checksum and every XML
// part is well-formed to its end (libxlsxwriter does not see its parts cut short).
bool wholePackage(const QByteArray& bytes);
QByteArray odsBytes(const OutputWorkbook& workbook);

} // namespace varnel::report::detail
