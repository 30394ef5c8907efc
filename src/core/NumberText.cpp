// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NumberText.h"

#include "core/Errors.h"
#include "core/NumberTextInternal.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>
#include <string>
#include <type_traits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the number texts rely on the 80-bit extended format (64-bit significand)");

namespace varnel {

// ---------------------------------------------------------------------------------------
// Decimal separator

namespace {

QChar systemDecimalSeparator()
{
    static const QChar separator = [] {
        const QString point = QLocale::system().decimalPoint();
        return point.isEmpty() ? QChar(u'.') : point.front();
    }();
    return separator;
}

std::optional<QChar>& separatorOverride()
{
    static std::optional<QChar> value;
    return value;
}

} // namespace

QChar DecimalSeparator::current()
{
    const auto& forced = separatorOverride();
    return forced ? *forced : systemDecimalSeparator();
}

void DecimalSeparator::set(QChar separator)
{
    separatorOverride() = separator;
}

void DecimalSeparator::resetToSystem()
{
    separatorOverride().reset();
}

namespace numbertext {

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::array<std::uint64_t, 20> powersOf10 = [] {
    std::array<std::uint64_t, 20> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

constexpr std::array<std::uint64_t, 28> powersOf5 = [] {
    std::array<std::uint64_t, 28> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 5;
    return p;
}();

// 10^0 .. 10^27 are exact in the 64-bit significand (5^27 < 2^64).
constexpr std::array<long double, 28> exactPowersOf10 = [] {
    std::array<long double, 28> p{};
    p[0] = 1.0L;
    for (std::size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10.0L;
    return p;
}();

int decimalDigitCount(std::uint64_t v) noexcept
{
    int n = 1;
    while (n < 20 && v >= powersOf10[n])
        ++n;
    return n;
}

struct Extended
{
    std::uint64_t significand; // explicit integer bit included
    int exponent;              // value = significand * 2^exponent
    bool negative;
};

Extended decompose(long double value) noexcept
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::uint64_t significand;
    std::uint16_t signAndExponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    int biased = signAndExponent & 0x7fff;
    if (biased == 0)
        biased = 1; // subnormal
    return {significand, biased - 16383 - 63, (signAndExponent & 0x8000) != 0};
}

constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

template <typename Char> void writePair(Char* out, unsigned pair) noexcept
{
    out[0] = Char(digitPairs[2 * pair]);
    out[1] = Char(digitPairs[2 * pair + 1]);
}

// Writes sign, integer part and four decimals of `scaled` (the value times 10^4, rounded).
template <typename Char> int writeScaled(std::uint64_t scaled, bool negative, Char separator, Char* out) noexcept
{
    std::uint64_t integer = scaled / 10000;
    const unsigned decimals = unsigned(scaled % 10000);
    const int len = int(negative) + decimalDigitCount(integer) + 5;
    Char* p = out + len - 4;
    writePair(p, decimals / 100);
    writePair(p + 2, decimals % 100);
    *--p = separator;
    while (integer >= 100) {
        p -= 2;
        writePair(p, unsigned(integer % 100));
        integer /= 100;
    }
    if (integer >= 10) {
        p -= 2;
        writePair(p, unsigned(integer));
    } else {
        *--p = Char('0' + integer);
    }
    if (negative)
        *--p = Char('-');
    return len;
}

QStringView nonFiniteText(long double value)
{
    if (std::isnan(value))
        return u"NAN";
    return value < 0 ? QStringView(u"-INF") : QStringView(u"INF");
}

// The decimal digits of |value| correctly rounded (ties to even) to `count` significant
// digits, most significant first, and the decimal exponent of the first digit.
struct SignificantDigits
{
    std::string digits;
    int exponent = 0;
};

SignificantDigits roundedSignificantDigits(long double value, int count)
{
    // to_chars writes d.ddd...e[+-]x and never consults the C locale.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, count - 1);
    const char* ePos = static_cast<const char*>(std::memchr(buffer, 'e', result.ptr - buffer));
    SignificantDigits out;
    std::from_chars(ePos[1] == '+' ? ePos + 2 : ePos + 1, result.ptr, out.exponent);
    out.digits.push_back(buffer[0]);
    if (count > 1)
        out.digits.append(buffer + 2, std::size_t(ePos - (buffer + 2)));
    return out;
}

[[noreturn]] void throwNotANumber(QStringView text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

namespace {

template <typename Char>
int formatFixed4FastTo(long double value, Char separator, Char* out, long double* readBack) noexcept
{
    // The range checks work on the binary exponent: value in [2^b, 2^(b+1)).
    const Extended x = decompose(value);
    const int binaryExponent = x.exponent + 63;
    // Below 2^-15 (3.05E-5) not even the reduction to 18 digits can reach the half at
    // 0.00005; this covers zero and subnormals.
    if (binaryExponent < -15) {
        if (readBack)
            *readBack = 0;
        return writeScaled(std::uint64_t(0), false, separator, out);
    }
    // From 2^43 (8.8E12) on, and for infinities and NaNs: the exact path.
    if (binaryExponent >= 43)
        return 0;

    // |value| * 10^4 = P / 2^s exactly, with 21 <= s <= 78 and P < 2^78.
    const int s = -x.exponent;
    const u128 p = u128(x.significand) * 10000u;
    std::uint64_t scaled = std::uint64_t(p >> s);
    const u128 fraction = p & ((u128(1) << s) - 1);
    const u128 half = u128(1) << (s - 1);

    bool roundUp = fraction >= half;
    if (!roundUp) {
        // The reduction to 18 significant digits moves the value by at most half a unit of
        // its 18th digit, 5 * 10^(E-18) with E = floor(log10 |value|); in units of 10^-4
        // that is 5 / 10^k with k = 14 - E. The half point itself has at most 18 digits, so
        // the reduced value reaches it exactly when the distance is below that bound:
        //     (half - fraction) / 2^s < 5 / 10^k  <=>  (half - fraction) * 5^(k-1) < 2^(s-k).
        // (Equality would need a binary value ending in ...5 at the 19th digit next to a
        // half, which is impossible: that decimal is not a multiple of 5^(18-E).)
        const u128 distance = half - fraction;
        if (distance < (u128(1) << (s - 4))) { // the bound is at most 2^s / 20
            const int e = scaled != 0 ? decimalDigitCount(scaled) - 5 : -5;
            const int k = 14 - e; // 2 .. 19
            roundUp = distance * powersOf5[k - 1] < (u128(1) << (s - k));
        }
    }
    scaled += roundUp ? 1 : 0;
    const bool negative = x.negative && scaled != 0;
    if (readBack) {
        // What parseNumber's fast path computes for these at most 17 digits with four
        // decimals: the significand, exact, divided by 10^4 once.
        const long double magnitude = static_cast<long double>(scaled) / exactPowersOf10[4];
        *readBack = negative ? -magnitude : magnitude;
    }
    return writeScaled(scaled, negative, separator, out);
}

} // namespace

int formatFixed4Fast(long double value, char16_t separator, char16_t* out, long double* readBack) noexcept
{
    return formatFixed4FastTo(value, separator, out, readBack);
}

int formatFixed4Fast(long double value, char separator, char* out, long double* readBack) noexcept
{
    return formatFixed4FastTo(value, separator, out, readBack);
}

QString formatFixed4Exact(long double value, QChar separator)
{
    if (!std::isfinite(value))
        return nonFiniteText(value).toString();

    // 18 significant digits, correctly rounded (ties to even).
    const auto [significant, exponent] = roundedSignificantDigits(value, 18);

    // Digits of the value up to the fourth decimal: exponent + 5 of them.
    const int kept = exponent + 5;
    std::string digits; // most significant first
    bool roundUp = false;
    if (kept >= 0) {
        for (int i = 0; i < kept; ++i)
            digits.push_back(i < int(significant.size()) ? significant[i] : '0');
        roundUp = kept < int(significant.size()) && significant[kept] >= '5';
    }
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    if (roundUp) {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0)
            ++digits[i];
        else
            digits.insert(0, 1, '1');
    }
    // Strip leading zeros of the integer part, keeping one.
    std::size_t first = 0;
    while (first + 5 < digits.size() && digits[first] == '0')
        ++first;
    digits.erase(0, first);
    const bool isZero = digits.find_first_not_of('0') == std::string::npos;

    QString text;
    text.reserve(int(digits.size()) + 2);
    if (value < 0 && !isZero)
        text.append(u'-');
    text.append(QLatin1StringView(digits.data(), qsizetype(digits.size() - 4)));
    text.append(separator);
    text.append(QLatin1StringView(digits.data() + digits.size() - 4, 4));
    return text;
}

namespace {

// Checks the number text and returns it in the C library's form ('.' as separator, no
// surrounding spaces).
std::string validatedAscii(QStringView text, char16_t separator)
{
    const char16_t* p = text.utf16();
    const char16_t* end = p + text.size();
    while (p != end && *p == u' ')
        ++p;
    while (end != p && end[-1] == u' ')
        --end;

    std::string ascii;
    ascii.reserve(std::size_t(end - p));
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    if (p != end && (*p == u'+' || *p == u'-'))
        ascii.push_back(char(*p++));
    bool anyDigit = false;
    bool afterSeparator = false;
    for (; p != end; ++p) {
        if (isDigit(*p)) {
            anyDigit = true;
            ascii.push_back(char(*p));
        } else if (*p == separator && !afterSeparator) {
            afterSeparator = true;
            ascii.push_back('.');
        } else {
            break;
        }
    }
    if (!anyDigit)
        throwNotANumber(text);
    if (p != end) {
        if (*p != u'E' && *p != u'e')
            throwNotANumber(text);
        ascii.push_back('e');
        ++p;
        if (p != end && (*p == u'+' || *p == u'-'))
            ascii.push_back(char(*p++));
        if (p == end)
            throwNotANumber(text);
        for (; p != end; ++p) {
            if (!isDigit(*p))
                throwNotANumber(text);
            ascii.push_back(char(*p));
        }
    }
    return ascii;
}

} // namespace

long double parseNumberExact(QStringView text, QChar separator)
{
    const std::string ascii = validatedAscii(text, separator.unicode());
    const long double value = strtold_l(ascii.c_str(), nullptr, cLocale());
    if (std::isinf(value))
        throwNotANumber(text); // beyond the extended range
    return value;              // an underflow gives the nearest value, zero or subnormal
}

} // namespace numbertext

// ---------------------------------------------------------------------------------------

QString formatFixed4(long double value, QChar decimalSeparator)
{
    char16_t buffer[numbertext::FastFixed4Capacity];
    if (const int len = numbertext::formatFixed4Fast(value, decimalSeparator.unicode(), buffer))
        return QString(reinterpret_cast<const QChar*>(buffer), len);
    return numbertext::formatFixed4Exact(value, decimalSeparator);
}

namespace {

long double parseNumberExactOf(QStringView text, QChar decimalSeparator)
{
    return numbertext::parseNumberExact(text, decimalSeparator);
}

long double parseNumberExactOf(QLatin1StringView text, QChar decimalSeparator)
{
    return numbertext::parseNumberExact(text.toString(), decimalSeparator);
}

// Over UTF-16 or Latin-1 characters alike: one byte or two a character.
template <typename Char>
long double parseNumberOf(const Char* p, const Char* end, auto text, QChar decimalSeparator)
{
    // Fast path for up to 19 significant digits and a decimal exponent within +-27, where
    // significand and power of ten are both exact long doubles and the one division or
    // multiplication rounds to the nearest value. Anything else, including every error,
    // goes to the general conversion, which also validates.
    const char16_t separator = decimalSeparator.unicode();
    while (p != end && *p == u' ')
        ++p;
    while (end != p && end[-1] == u' ')
        --end;
    bool negative = false;
    if (p != end && (*p == u'+' || *p == u'-')) {
        negative = *p == u'-';
        ++p;
    }
    std::uint64_t significand = 0;
    int significantDigits = 0;
    int fractionDigits = 0;
    bool anyDigit = false;
    bool afterSeparator = false;
    for (; p != end; ++p) {
        const unsigned digit = unsigned(static_cast<std::make_unsigned_t<Char>>(*p)) - u'0';
        if (digit <= 9) {
            anyDigit = true;
            if (significand != 0 || digit != 0) {
                if (significantDigits == 19)
                    return parseNumberExactOf(text, decimalSeparator);
                significand = significand * 10 + digit;
                ++significantDigits;
            }
            fractionDigits += afterSeparator;
        } else if (char16_t(static_cast<std::make_unsigned_t<Char>>(*p)) == separator && !afterSeparator) {
            afterSeparator = true;
        } else {
            break;
        }
    }
    int exponent = 0;
    if (p != end) {
        if (!anyDigit || (*p != u'E' && *p != u'e'))
            return parseNumberExactOf(text, decimalSeparator);
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == u'+' || *p == u'-')) {
            negativeExponent = *p == u'-';
            ++p;
        }
        if (p == end || end - p > 4)
            return parseNumberExactOf(text, decimalSeparator);
        for (; p != end; ++p) {
            const unsigned digit = unsigned(static_cast<std::make_unsigned_t<Char>>(*p)) - u'0';
            if (digit > 9)
                return parseNumberExactOf(text, decimalSeparator);
            exponent = exponent * 10 + int(digit);
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    const int decimalExponent = exponent - fractionDigits;
    if (!anyDigit || decimalExponent < -27 || decimalExponent > 27)
        return parseNumberExactOf(text, decimalSeparator);

    const long double magnitude =
        decimalExponent >= 0
            ? static_cast<long double>(significand) * numbertext::exactPowersOf10[decimalExponent]
            : static_cast<long double>(significand) / numbertext::exactPowersOf10[-decimalExponent];
    return negative ? -magnitude : magnitude;
}

} // namespace

long double parseNumber(QStringView text, QChar decimalSeparator)
{
    return parseNumberOf(text.utf16(), text.utf16() + text.size(), text, decimalSeparator);
}

long double parseNumber(QLatin1StringView text, QChar decimalSeparator)
{
    return parseNumberOf(text.data(), text.data() + text.size(), text, decimalSeparator);
}

namespace {

// "00" to "99", two characters each, for writing digits a pair at a time.
constexpr auto digitPairs = [] {
    std::array<char16_t, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[std::size_t(2 * i)] = char16_t(u'0' + i / 10);
        pairs[std::size_t(2 * i + 1)] = char16_t(u'0' + i % 10);
    }
    return pairs;
}();

// The four digits of `group` (below 10^4) at `out`.
inline void writeFourDigits(std::uint32_t group, char16_t* out)
{
    std::memcpy(out, &digitPairs[2 * (group / 100)], 2 * sizeof(char16_t));
    std::memcpy(out + 2, &digitPairs[2 * (group % 100)], 2 * sizeof(char16_t));
}

// The common case of formatShortDecimal, below 1E9, without data-dependent branches or long
// chains of divisions (they cost more than the rest here). If n / 10^k gives the double for
// some k up to 6, magnitude * 10^6 lies within 0.13 of n * 10^(6-k), which therefore is the
// n found here, and dropping its trailing zeros gives the same text. The digits are written
// at fixed places in `buffer`, the integer part zero-padded to nine, and the text is the
// view from its first significant digit (or sign): no copying into place. An empty view
// when the value is not such a decimal.
QStringView formatShortDecimalBelow1E9(double value, double magnitude, char16_t separator,
                                       GeneralNumberText& buffer)
{
    const auto n = std::uint64_t(std::int64_t(magnitude * 1e6 + 0.5));
    if (double(n) / 1e6 != magnitude)
        return {};
    const auto integer = std::uint32_t(n / 1000000);
    const auto fraction = std::uint32_t(n % 1000000);
    char16_t* const point = buffer + 10; // after a sign and nine digits
    point[-9] = char16_t(u'0' + integer / 100000000);
    writeFourDigits(integer / 10000 % 10000, point - 8);
    writeFourDigits(integer % 10000, point - 4);
    *point = separator;
    std::memcpy(point + 1, &digitPairs[2 * (fraction / 10000)], 2 * sizeof(char16_t));
    writeFourDigits(fraction % 10000, point + 3);
    const int integerDigits = 1 + (integer >= 10) + (integer >= 100) + (integer >= 1000) + (integer >= 10000) +
                              (integer >= 100000) + (integer >= 1000000) + (integer >= 10000000) +
                              (integer >= 100000000);
    const int decimals = fraction == 0 ? 0
                                       : 6 - (fraction % 10 == 0) - (fraction % 100 == 0) -
                                             (fraction % 1000 == 0) - (fraction % 10000 == 0) -
                                             (fraction % 100000 == 0);
    char16_t* start = point - integerDigits;
    if (value < 0)
        *--start = u'-';
    return QStringView(start, point + (decimals == 0 ? 0 : 1 + decimals));
}

// Most values in a workbook are short decimals (4.52, 118.375). When the double is the one
// nearest to n / 10^k, with n below 10^15, those digits are also its 15-digit form: the
// decimal lies within half a unit in the last place of the double, far less than half a
// unit of its 15th digit. This is the case from 1E9 up (below, see above): writes the
// plain text and returns its length, or 0 when the value is not such a decimal or needs
// the exponent form.
int formatShortDecimal(double value, char16_t separator, char16_t* out)
{
    static constexpr double powers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    static constexpr std::uint64_t integerPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e9 && magnitude < 1e15))
        return 0;
    for (int k = 0; k < 7; ++k) {
        const double scaled = magnitude * powers[k];
        if (scaled >= 1e15)
            return 0;
        const double rounded = double(std::uint64_t(scaled + 0.5));
        if (rounded / powers[k] != magnitude)
            continue;
        const std::uint64_t n = std::uint64_t(rounded);
        std::uint64_t integer = n / integerPowers[k];
        std::uint64_t fraction = n % integerPowers[k];
        int decimals = k;
        while (decimals > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --decimals;
        }
        char16_t* p = out;
        if (value < 0)
            *p++ = u'-';
        char16_t digits[20];
        int count = 0;
        do {
            digits[count++] = char16_t(u'0' + integer % 10);
            integer /= 10;
        } while (integer != 0);
        while (count > 0)
            *p++ = digits[--count];
        if (decimals > 0) {
            *p++ = separator;
            for (int i = decimals - 1; i >= 0; --i) {
                p[i] = char16_t(u'0' + fraction % 10);
                fraction /= 10;
            }
            p += decimals;
        }
        return int(p - out);
    }
    return 0;
}

} // namespace

QStringView formatGeneral(double value, QChar decimalSeparator, GeneralNumberText& buffer)
{
    if (!std::isfinite(value))
        return numbertext::nonFiniteText(value);
    if (value == 0)
        return u"0";
    if (const double magnitude = std::fabs(value); magnitude >= 1e-4 && magnitude < 1e9) {
        if (const QStringView text = formatShortDecimalBelow1E9(value, magnitude, decimalSeparator.unicode(), buffer);
            !text.isEmpty())
            return text;
    } else if (const int length = formatShortDecimal(value, decimalSeparator.unicode(), buffer)) {
        return QStringView(buffer, length);
    }

    // 15 significant digits, correctly rounded; the exponent is that of the rounded value.
    // to_chars on the double itself (not widened) takes the library's fast exact path.
    char scientific[32];
    const auto result =
        std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value), std::chars_format::scientific, 14);
    const char* ePos = static_cast<const char*>(std::memchr(scientific, 'e', std::size_t(result.ptr - scientific)));
    int exponent = 0;
    std::from_chars(ePos[1] == '+' ? ePos + 2 : ePos + 1, result.ptr, exponent);
    char digits[16]; // most significant first, trailing zeros dropped
    int count = 0;
    digits[count++] = scientific[0];
    for (const char* p = scientific + 2; p < ePos; ++p)
        digits[count++] = *p;
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char16_t* const text = buffer;
    char16_t* out = text;
    const char16_t separator = decimalSeparator.unicode();
    if (value < 0)
        *out++ = u'-';
    if (exponent >= 15 || exponent < -4) {
        *out++ = char16_t(digits[0]);
        if (count > 1)
            *out++ = separator;
        for (int i = 1; i < count; ++i)
            *out++ = char16_t(digits[i]);
        *out++ = u'E';
        char exponentText[8];
        const auto written = std::to_chars(exponentText, exponentText + sizeof exponentText, exponent);
        for (const char* p = exponentText; p < written.ptr; ++p)
            *out++ = char16_t(*p);
    } else if (exponent < 0) {
        *out++ = u'0';
        *out++ = separator;
        for (int i = 0; i < -exponent - 1; ++i)
            *out++ = u'0';
        for (int i = 0; i < count; ++i)
            *out++ = char16_t(digits[i]);
    } else {
        const int integerDigits = exponent + 1;
        for (int i = 0; i < integerDigits; ++i)
            *out++ = i < count ? char16_t(digits[i]) : u'0';
        if (count > integerDigits)
            *out++ = separator;
        for (int i = integerDigits; i < count; ++i)
            *out++ = char16_t(digits[i]);
    }
    return QStringView(text, out - text);
}

QString formatGeneral(double value, QChar decimalSeparator)
{
    GeneralNumberText buffer;
    return formatGeneral(value, decimalSeparator, buffer).toString();
}

} // namespace varnel
