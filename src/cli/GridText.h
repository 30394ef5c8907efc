// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace varnel {
class CellStore;
}
namespace varnel::report {
class Utf8Stream;
}

namespace varnel::cli {

// Rows 0..RowCount-1, columns 0..ColCount-1, one line per row.
// TabSeparated: a backslash, tab, line feed or carriage return inside a cell is written
// as \\, \t, \n or \r, so each grid row stays one line of ColCount fields.
// Csv: RFC 4180, CRLF line ends; a field with a comma, quote, CR or LF is quoted, quotes
// doubled.
enum class GridForm { TabSeparated, Csv };

// Written as it goes: the caller flushes.
void writeGrid(report::Utf8Stream& out, const CellStore& cells, GridForm form);
// Rows fromRow to toRow - 1 alone, the lines writeGrid gives for them.
void writeGridRows(report::Utf8Stream& out, const CellStore& cells, GridForm form, int fromRow, int toRow);

} // namespace varnel::cli
