// SPDX-License-Identifier: GPL-3.0-or-later
// The .csv writer: RFC 4180 fields, CRLF line ends.

#include "report/GridWriter.h"
#include "report/Utf8Stream.h"
#include "report/WriterParts.h"

#include "core/CellStore.h"

namespace varnel::report {
namespace {

void writeCsvField(Utf8Stream& out, QStringView text, QChar separator)
{
    const char16_t sep = separator.unicode();
    const char16_t* const begin = text.utf16();
    const char16_t* const end = begin + text.size();
    bool quote = false;
    for (const char16_t* p = begin; p != end && !quote; ++p)
        quote = *p == sep || *p == u'"' || *p == u'\n' || *p == u'\r';
    if (!quote) {
        out.put(text);
        return;
    }
    out.put('"');
    // The text in pieces up to each quote, which is written twice.
    const char16_t* piece = begin;
    for (const char16_t* p = begin; p != end; ++p) {
        if (*p == u'"') {
            out.put(QStringView(piece, p + 1));
            piece = p;
        }
    }
    out.put(QStringView(piece, end));
    out.put('"');
}

template <class FieldAt>
void writeCsvRows(Utf8Stream& out, int fromRow, int toRow, int cols, QChar separator, FieldAt fieldAt)
{
    for (int row = fromRow; row < toRow; ++row) {
        for (int col = 0; col < cols; ++col) {
            if (col > 0)
                out.put(QStringView(&separator, 1));
            writeCsvField(out, fieldAt(col, row), separator);
        }
        out.put('\r');
        out.put('\n');
    }
}

} // namespace

QChar csvSeparatorFor(QChar decimalSeparator)
{
    return decimalSeparator == u',' ? u';' : u',';
}

void writeCsv(Utf8Stream& out, const CellStore& cells, QChar separator)
{
    writeCsv(out, cells, separator, 0, cells.rowCount());
}

void writeCsv(Utf8Stream& out, const CellStore& cells, QChar separator, int fromRow, int toRow)
{
    writeCsvRows(out, fromRow, toRow, cells.colCount(), separator,
                 [&](int col, int row) { return cells.cell(col, row); });
}

void writeCsv(Utf8Stream& out, const OutputSheet& sheet, QChar separator)
{
    writeCsvRows(out, 0, int(sheet.rows.size()), int(detail::widestRow(sheet)), separator,
                 [&](int col, int row) -> QStringView {
                     const auto& cells = sheet.rows[size_t(row)];
                     return size_t(col) < cells.size() ? QStringView(cells[size_t(col)].text) : QStringView();
                 });
}

} // namespace varnel::report
