// SPDX-License-Identifier: GPL-3.0-or-later
// The .csv writer: RFC 4180 fields, CRLF line ends.

#include "report/GridWriter.h"
#include "report/WriterParts.h"

#include "core/CellStore.h"

namespace varnel::report {
namespace {

void appendCsvField(QString& out, QStringView text, QChar separator)
{
    const bool quote =
        text.contains(separator) || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote) {
        out += text;
        return;
    }
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

template <class FieldAt> QString csvRows(int rows, int cols, QChar separator, FieldAt fieldAt)
{
    QString out;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            if (col > 0)
                out += separator;
            appendCsvField(out, fieldAt(col, row), separator);
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

} // namespace

QChar csvSeparatorFor(QChar decimalSeparator)
{
    return decimalSeparator == u',' ? u';' : u',';
}

QString csvText(const CellStore& cells, QChar separator)
{
    return csvRows(cells.rowCount(), cells.colCount(), separator,
                   [&](int col, int row) { return cells.cell(col, row); });
}

QString csvText(const OutputSheet& sheet, QChar separator)
{
    static const QString empty;
    return csvRows(int(sheet.rows.size()), int(detail::widestRow(sheet)), separator,
                   [&](int col, int row) -> const QString& {
                       const auto& cells = sheet.rows[size_t(row)];
                       return size_t(col) < cells.size() ? cells[size_t(col)].text : empty;
                   });
}

} // namespace varnel::report
