// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/CellText.h"

#include <QChar>
#include <QString>
#include <QStringView>

namespace varnel {

// The user's decimal separator from the regional settings, read in this one place.
// Tests and the command-line tool may override it.
class DecimalSeparator
{
public:
    static QChar current();
    static void set(QChar separator);
    static void resetToSystem();
};

// "####0.0000": the value reduced to 18 significant digits, then rounded to four
// decimals with halves away from zero; never "-0.0000".
QString formatFixed4(long double value, QChar decimalSeparator);

// Reads a number text: optional spaces (code 32) around, optional sign, digits with at
// most one decimal separator (the given one), optional exponent. Throws EConvertError
// "'<text>' is not a valid floating point value" otherwise.
long double parseNumber(QStringView text, QChar decimalSeparator);
long double parseNumber(QLatin1StringView text, QChar decimalSeparator);
inline long double parseNumber(CellText text, QChar decimalSeparator)
{
    return text.visit([&](auto view) { return parseNumber(view, decimalSeparator); });
}

// General number format with at most 15 significant digits, no grouping, exponent
// notation (such as "1E-5") for magnitudes from 1E15 up and below 1E-4.
QString formatGeneral(double value, QChar decimalSeparator);

// The same text written into `buffer`, for callers that copy it on at once.
using GeneralNumberText = char16_t[40];
QStringView formatGeneral(double value, QChar decimalSeparator, GeneralNumberText& buffer);

} // namespace varnel
