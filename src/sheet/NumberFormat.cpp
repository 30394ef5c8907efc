// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/NumberFormat.h"

namespace varnel::sheet {

namespace {

char16_t lower(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u;
}

bool isDateTimeLetter(QChar c)
{
    switch (lower(c)) {
    case u'd':
    case u'm':
    case u'y':
    case u'h':
    case u's':
        return true;
    default:
        return false;
    }
}

// [h], [hh], [m], [mm], [s], [ss]: hours, minutes or seconds counted past their clock.
bool isElapsedTime(QStringView inside)
{
    if (inside.isEmpty())
        return false;
    const char16_t unit = lower(inside.front());
    if (unit != u'h' && unit != u'm' && unit != u's')
        return false;
    for (const QChar c : inside)
        if (lower(c) != unit)
            return false;
    return true;
}

} // namespace

bool isBuiltInDateTimeFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

bool isDateTimeFormatCode(QStringView code)
{
    for (qsizetype i = 0; i < code.size(); ++i) {
        switch (code[i].unicode()) {
        case u'"': {
            const qsizetype close = code.indexOf(u'"', i + 1);
            if (close < 0)
                return false; // the rest is quoted text
            i = close;
            break;
        }
        case u'\\': // the next character as it is
        case u'!':
        case u'_': // a space as wide as the next character
        case u'*': // the next character repeated to fill the cell
            ++i;
            break;
        case u'[': {
            const qsizetype close = code.indexOf(u']', i + 1);
            if (close < 0)
                return false;
            if (isElapsedTime(code.sliced(i + 1, close - i - 1)))
                return true;
            i = close;
            break;
        }
        default:
            if (isDateTimeLetter(code[i]))
                return true;
        }
    }
    return false;
}

} // namespace varnel::sheet
