// SPDX-License-Identifier: GPL-3.0-or-later
// The .csv writer: RFC 4180 fields, CRLF line ends.

#include "report/GridWriter.h"
#include "report/Utf8Stream.h"
#include "report/WriterParts.h"

#include "core/CellStore.h"

namespace varnel::report {
namespace {

// `View` is QStringView or QLatin1StringView.
template <typename View> void writeCsvField(Utf8Stream& out, View text, QChar separator)
{
    const char16_t sep = separator.unicode();
    const auto* const begin = Utf8Stream::charactersOf(text);
    const auto* const end = begin + text.size();
    // With ';' as separator, 1,5 goes out bare while a;b is quoted. The scan stops at the first
    // character that calls for quotes.
    bool quote = false;
    for (auto* p = begin; p != end && !quote; ++p) {
        const char16_t c = Utf8Stream::unit(*p);
        quote = c == sep || c == u'"' || c == u'\n' || c == u'\r';
    }
    if (!quote) {
        out.put(text);
        return;
    }
    out.put('"');
    // The text in pieces up to each quote, which is written twice.
    auto* piece = begin;
    for (auto* p = begin; p != end; ++p) {
        // The quote ends this piece and also begins the next, which is how it gets doubled: a"b
        // goes out as a" and then "b.
        if (*p == '"') {
            out.put(View(piece, p + 1));
            piece = p;
        }
    }
    out.put(View(piece, end));
    out.put('"');
}

void writeCsvField(Utf8Stream& out, CellText text, QChar separator)
{
    text.visit([&](auto view) { writeCsvField(out, view, separator); });
}

// Rows run from fromRow up to but not including toRow, and fieldAt is asked once per field. Every
// row gets the same number of fields.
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
    // A decimal comma would clash with a comma separator and force quotes around figures such as
    // 3,5.
    return decimalSeparator == u',' ? u';' : u',';
}

void writeCsv(Utf8Stream& out, const CellStore& cells, QChar separator)
{
    writeCsv(out, cells, separator, 0, cells.rowCount());
}

void writeCsv(Utf8Stream& out, const CellStore& cells, QChar separator, int fromRow, int toRow)
{
    // Nothing but the rows is written, so consecutive ranges sent to the same stream give the same
    // output as one call over all of them.
    writeCsvRows(out, fromRow, toRow, cells.colCount(), separator,
                 [&](int col, int row) { return cells.cell(col, row); });
}

void writeCsv(Utf8Stream& out, const OutputSheet& sheet, QChar separator)
{
    // The fields are asked for a row at a time, left to right: a made row is made once.
    std::vector<OutputCell> scratch;
    const std::vector<OutputCell>* cells = nullptr;
    // No row has this index, so the first field asked for always fetches its row and sets the
    // pointer.
    int cellsRow = -1;
    writeCsvRows(out, 0, int(sheet.rowCount()), int(detail::widestRow(sheet)), separator,
                 [&](int col, int row) -> QStringView {
                     if (row != cellsRow) {
                         cells = &sheet.row(size_t(row), scratch);
                         cellsRow = row;
                     }
                     // Rows may differ in length; the shorter ones are filled with empty fields up
                     // to the widest row.
                     return size_t(col) < cells->size() ? QStringView((*cells)[size_t(col)].text)
                                                        : QStringView();
                 });
}

} // namespace varnel::report
