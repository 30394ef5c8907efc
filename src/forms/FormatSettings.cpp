// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormatSettings.h"

#include <QLocale>

// Builds the time format once, on first call, from the system locale's short format. The separator
// is its first character that is neither letter nor space ("HH.mm" gives "."), else ":".
TimeFormatSettings& programTimeFormat()
{
    static TimeFormatSettings settings = [] {
        const QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
        QChar separator = u':';
        for (QChar c : format) {
            if (!c.isLetter() && c != u' ') {
                separator = c;
                break;
            }
        }
        return TimeFormatSettings{separator, format};
    }();
    return settings;
}
