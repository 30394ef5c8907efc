// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

// Whether a number format shows its number as a date or a time, for the readers of the
// formats that keep a format with every cell (.xlsx, .xls): the value stays the serial
// number, and the cell is marked so that a caller may tell a date column from a measured one.

namespace varnel::sheet {

// Excel's built-in formats (used by id without a definition in the file) that show dates or
// times: 14-22 and 45-47, and 27-36 and 50-58, the ids of its East-Asian dates.
bool isBuiltInDateTimeFormat(int id);

// A format code shows a date or a time when it holds a day, month, year, hour or second
// (d, m, y, h, s, in either case) outside quoted text ("m"), escaped characters (\m, and
// the _m width and *m fill characters) and brackets; an elapsed-time bracket ([h], [mm],
// [ss]) counts too, a colour, condition or locale bracket ([Red], [<100], [$-416]) does not.
bool isDateTimeFormatCode(QStringView code);

} // namespace varnel::sheet
