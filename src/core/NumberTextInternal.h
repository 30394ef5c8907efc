// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Building blocks of the number texts, shared by the estimation engine (which formats
// into a stack buffer so that rewriting a cell with the text it already holds costs no
// allocation) and by the tests that check the fast paths against the exact ones.

#include <QChar>
#include <QString>
#include <QStringView>

namespace varnel::numbertext {

// Longest text the fast "####0.0000" path produces: sign, 13 integer digits, separator,
// four decimals.
inline constexpr int FastFixed4Capacity = 24;

// "####0.0000" for |value| below 1E13 (and any value that rounds to zero) by exact
// integer arithmetic on the binary value. Returns the length written to `out`, or 0
// when the value is outside that range (use formatFixed4Exact then). With `readBack`, and
// a text written, also gives the value parseNumber reads from that text, at no cost: it
// is the scaled integer over 10^4.
int formatFixed4Fast(long double value, char16_t decimalSeparator, char16_t* out,
                     long double* readBack = nullptr) noexcept;
// The same text in Latin-1, for a separator that is a Latin-1 character: the grid keeps
// such texts a byte a character, so it takes them without narrowing.
int formatFixed4Fast(long double value, char decimalSeparator, char* out, long double* readBack = nullptr) noexcept;

// Reference for "####0.0000": the 18 significant digits of the standard library's
// exact conversion, then rounding of that digit string. Works for every value.
QString formatFixed4Exact(long double value, QChar decimalSeparator);

// parseNumber without its fast path: the validated text always goes through the C
// library's correctly rounded conversion (under a private "C" locale).
long double parseNumberExact(QStringView text, QChar decimalSeparator);

} // namespace varnel::numbertext
