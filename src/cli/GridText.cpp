// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/GridText.h"

#include "core/CellStore.h"
#include "report/GridWriter.h"
#include "report/Utf8Stream.h"

namespace varnel::cli {
namespace {

// `View` is QStringView or QLatin1StringView.
template <typename View> void writeTabField(report::Utf8Stream& out, View text)
{
    const auto* const end = report::Utf8Stream::charactersOf(text) + text.size();
    // Nearly every field is ASCII with nothing to escape.
    const auto* const rest = out.putPlainAscii(report::Utf8Stream::charactersOf(text), end,
                                               [](char16_t c) { return c >= u' ' && c != u'\\'; });
    // The rest in pieces between the characters that are escaped.
    const auto* piece = rest;
    // piece marks the start of what is still unwritten. With é, tab, b left over, the loop puts é,
    // a backslash and t, and the put after it gives b.
    for (const auto* p = rest; p != end; ++p) {
        char escape;
        switch (*p) {
        case '\\':
            escape = '\\';
            break;
        case '\t':
            escape = 't';
            break;
        case '\n':
            escape = 'n';
            break;
        case '\r':
            escape = 'r';
            break;
        default:
            // Skips the writes below, so the character stays in the pending piece and escape is
            // never read unset.
            continue;
        }
        out.put(View(piece, p));
        out.put('\\');
        out.put(escape);
        piece = p + 1;
    }
    // Also writes the whole remainder when nothing in it was escaped, since piece then still
    // equals rest.
    out.put(View(piece, end));
}

// toRow is exclusive, so an empty range writes nothing.
void writeTabSeparated(report::Utf8Stream& out, const CellStore& cells, int fromRow, int toRow)
{
    for (int row = fromRow; row < toRow; ++row) {
        for (int col = 0; col < cells.colCount(); ++col) {
            // The tab goes before each column but the first, so empty cells keep their place:
            // three empty cells give two tabs.
            if (col > 0)
                out.put('\t');
            // The generic lambda lets writeTabField be instantiated for whichever view type the
            // cell's text is held in.
            cells.cell(col, row).visit([&](auto text) { writeTabField(out, text); });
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
