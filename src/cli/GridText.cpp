// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/GridText.h"

#include "core/CellStore.h"
#include "report/GridWriter.h"
#include "report/Utf8Stream.h"

namespace varnel::cli {
namespace {

void writeTabField(report::Utf8Stream& out, QStringView text)
{
    const char16_t* const end = text.utf16() + text.size();
    // Nearly every field is ASCII with nothing to escape.
    const char16_t* const rest =
        out.putPlainAscii(text.utf16(), end, [](char16_t c) { return c >= u' ' && c != u'\\'; });
    // The rest in pieces between the characters that are escaped.
    const char16_t* piece = rest;
    for (const char16_t* p = rest; p != end; ++p) {
        char escape;
        switch (*p) {
        case u'\\':
            escape = '\\';
            break;
        case u'\t':
            escape = 't';
            break;
        case u'\n':
            escape = 'n';
            break;
        case u'\r':
            escape = 'r';
            break;
        default:
            continue;
        }
        out.put(QStringView(piece, p));
        out.put('\\');
        out.put(escape);
        piece = p + 1;
    }
    out.put(QStringView(piece, end));
}

void writeTabSeparated(report::Utf8Stream& out, const CellStore& cells, int fromRow, int toRow)
{
    for (int row = fromRow; row < toRow; ++row) {
        for (int col = 0; col < cells.colCount(); ++col) {
            if (col > 0)
                out.put('\t');
            writeTabField(out, cells.cell(col, row));
        }
        out.put('\n');
    }
}

} // namespace

void writeGrid(report::Utf8Stream& out, const CellStore& cells, GridForm form)
{
    writeGridRows(out, cells, form, 0, cells.rowCount());
}

void writeGridRows(report::Utf8Stream& out, const CellStore& cells, GridForm form, int fromRow, int toRow)
{
    if (form == GridForm::Csv)
        report::writeCsv(out, cells, u',', fromRow, toRow);
    else
        writeTabSeparated(out, cells, fromRow, toRow);
}

} // namespace varnel::cli
