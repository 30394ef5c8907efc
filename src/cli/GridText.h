// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace varnel {
class CellStore;
}

namespace varnel::cli {

// Rows 0..RowCount-1, columns 0..ColCount-1, one line per row.
// Tab-separated: a backslash, tab, line feed or carriage return inside a cell is written
// as \\, \t, \n or \r, so each grid row stays one line of ColCount fields.
QString gridAsTabSeparated(const CellStore& cells);
// RFC 4180: CRLF line ends; a field with a comma, quote, CR or LF is quoted, quotes doubled.
QString gridAsCsv(const CellStore& cells);

} // namespace varnel::cli
