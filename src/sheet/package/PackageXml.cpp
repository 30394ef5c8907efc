/*
 * Streams small XML parts of a package and turns the text in them into cell positions, numbers,
 * serial days and error codes. A caller constructs an XmlPart, calls readRoot once, then walks
 * down with nextChild, leaving each child through readText or skip. Those methods share one reader
 * position, and a reader error met on the way ends in an exception through fail. The conversion
 * functions keep no state and answer bad input with false or nullopt instead of throwing, so the
 * caller decides whether a bad value matters.
 */
#include "sheet/package/PackageXml.h"

#include "core/Errors.h"
#include "sheet/ReadLimits.h"

#include <charconv>
#include <cmath>

namespace varnel::sheet::package {

// Member order matters: the reader pulls from the device, so the device is built before it and
// destroyed after it. Nothing is parsed yet.
XmlPart::XmlPart(const ZipPackage& package, const QString& name)
    : m_name(name), m_device(package.open(name, limits::maxMetadataPartBytes)), m_xml(m_device.get())
{
}

void XmlPart::fail()
{
    // The device's error goes first, because data that stops short would otherwise show up only as
    // a misleading XML error. The cast relies on open() having returned a ZipMemberDevice.
    const auto* device = static_cast<const ZipMemberDevice*>(m_device.get());
    if (device->failed())
        throw Error(device->errorString());
    QString text = m_xml.errorString();
    // The detail lands in the middle of a sentence, before the position in brackets, so its final
    // full stops are dropped.
    while (text.endsWith(u'.'))
        text.chop(1);
    fail(text);
}

void XmlPart::fail(const QString& detail)
{
    throw Error(QStringLiteral("A parte %1 está danificada: %2 (linha %3, coluna %4)")
                    .arg(m_name, detail)
                    .arg(m_xml.lineNumber())
                    .arg(m_xml.columnNumber()));
}

void XmlPart::readRoot()
{
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::StartElement:
            return;
        // A DOCTYPE can only stand before the root element, so checking here covers the whole
        // part. No break is needed, since fail never returns.
        case QXmlStreamReader::DTD:
            fail(QStringLiteral("a document type declaration is not allowed"));
        case QXmlStreamReader::Invalid:
            fail();
        default:
            break;
        }
    }
    check();
    fail(QStringLiteral("the part holds no XML element"));
}

bool XmlPart::nextChild()
{
    // False means either the parent's end tag or an error, and check tells them apart. The
    // previous child must have been read or skipped to its end, or this call descends into it.
    if (m_xml.readNextStartElement())
        return true;
    check();
    return false;
}

void XmlPart::skip()
{
    m_xml.skipCurrentElement();
    check();
}

void XmlPart::readText(QString& into)
{
    // Text can arrive in several pieces, with comments or child elements between them, hence the
    // appending. "<a>x<b>y</b>z</a>" gives "xz".
    into.resize(0);
    for (;;) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::Characters:
            into += m_xml.text();
            break;
        case QXmlStreamReader::EndElement:
            return;
        case QXmlStreamReader::StartElement:
            // This consumes the child's own end tag, so the next EndElement seen here belongs to
            // the current element.
            skip();
            break;
        case QXmlStreamReader::Invalid:
            fail();
        default:
            break;
        }
    }
}

QStringView attribute(const QXmlStreamAttributes& attributes, QStringView localName)
{
    // The first match wins when two prefixes share a local name. The returned view points into the
    // attributes, so it must not outlive them.
    for (const auto& a : attributes)
        if (a.name() == localName)
            return a.value();
    return {};
}

namespace {

char16_t unit(QChar c)
{
    return c.unicode();
}
char16_t unit(char c)
{
    // Going through uchar keeps bytes from 0x80 up from being sign-extended where char is signed;
    // they then match no letter or digit.
    return char16_t(uchar(c));
}

// Reads letters as base 26 with A = 1 and no zero digit: "XFD" is (24 * 26 + 6) * 26 + 4 = 16384,
// the last column accepted. A fourth letter or a "$" fails as a non-digit. The outputs are written
// only on success.
template <typename Text> bool parseReference(const Text& reference, int& row, int& column)
{
    qsizetype i = 0;
    const qsizetype size = qsizetype(reference.size());
    int c = 0;
    while (i < size && i < 3) {
        const char16_t ch = unit(reference[i]);
        if (ch >= u'A' && ch <= u'Z')
            c = c * 26 + (ch - u'A' + 1);
        else if (ch >= u'a' && ch <= u'z')
            c = c * 26 + (ch - u'a' + 1);
        else
            break;
        ++i;
    }
    if (i == 0 || i == size || c > 16384)
        return false;
    int r = 0;
    for (; i < size; ++i) {
        const char16_t ch = unit(reference[i]);
        // Testing the row before it is multiplied keeps the int from overflowing, however many
        // digits follow.
        if (ch < u'0' || ch > u'9' || r > 1048576)
            return false;
        r = r * 10 + (ch - u'0');
    }
    if (r < 1 || r > 1048576)
        return false;
    row = r;
    column = c;
    return true;
}

} // namespace

bool parseCellReference(QStringView reference, int& row, int& column)
{
    return parseReference(reference, row, column);
}

bool parseCellReference(std::string_view reference, int& row, int& column)
{
    return parseReference(reference, row, column);
}

std::optional<double> parseXmlNumber(QStringView text)
{
    // Latin-1 digits only; a longer text is not a number any writer produces.
    char buffer[64];
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace())
        --end;
    const qsizetype length = end - begin;
    if (length == 0 || length >= qsizetype(sizeof buffer))
        return std::nullopt;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t ch = text[begin + i].unicode();
        if (ch >= 0x80)
            return std::nullopt;
        buffer[i] = char(ch);
    }
    const char* first = buffer;
    // from_chars accepts a leading minus but no plus.
    if (*first == '+' && length > 1)
        ++first;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(first, buffer + length, value, std::chars_format::general);
    // The whole text must be consumed, so "12abc" fails. from_chars also reads "inf" and "nan",
    // which isfinite turns away.
    if (ec != std::errc() || ptr != buffer + length || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> parseXmlNumber(std::string_view text)
{
    // Unlike the UTF-16 overload, this parses in place, so it needs no buffer and sets no length
    // limit.
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+' && text.size() > 1)
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years are counted from March, which puts the leap day last. For 1970-01-01, y becomes 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

bool digits(QStringView text, qsizetype from, qsizetype count, int& value)
{
    // Callers rely on this bounds check. On failure the value may be half built and must not be
    // used.
    if (from + count > text.size())
        return false;
    value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9')
            return false;
        value = value * 10 + (ch - u'0');
    }
    return true;
}

bool isLeapYear(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

} // namespace

std::optional<double> serialFromIsoDate(QStringView text, bool dates1904)
{
    text = text.trimmed();
    int y, m, d;
    if (!digits(text, 0, 4, y) || text.size() < 10 || text[4] != u'-' || !digits(text, 5, 2, m) ||
        text[7] != u'-' || !digits(text, 8, 2, d))
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The comparison adds 1 to February's 28 in a leap year. The month is tested first because it
    // indexes the table.
    if (m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] + (m == 2 && isLeapYear(y)))
        return std::nullopt;
    double fraction = 0;
    if (text.size() > 10) {
        // Seconds are optional, so ss starts at zero for the range check below.
        int hh, mm, ss = 0;
        if (text[10] != u'T' || !digits(text, 11, 2, hh) || text.size() < 16 || text[13] != u':' ||
            !digits(text, 14, 2, mm))
            return std::nullopt;
        qsizetype i = 16;
        double seconds = 0;
        if (i < text.size() && text[i] == u':') {
            if (!digits(text, i + 1, 2, ss))
                return std::nullopt;
            seconds = ss;
            i += 3;
            if (i < text.size() && text[i] == u'.') {
                qsizetype j = i + 1;
                double scale = 0.1;
                while (j < text.size() && text[j].isDigit()) {
                    seconds += scale * (text[j].unicode() - u'0');
                    scale /= 10;
                    ++j;
                }
                if (j == i + 1)
                    return std::nullopt;
                i = j;
            }
        }
        if (i < text.size() && text.mid(i) != u"Z")
            return std::nullopt; // offsets other than UTC are not written by spreadsheets
        // A leap second is let through: 23:59:60 gives a fraction of 1, midnight of the next day.
        if (hh > 24 || mm > 59 || ss > 60)
            return std::nullopt;
        fraction = (hh * 3600.0 + mm * 60.0 + seconds) / 86400.0;
    }
    const qint64 days = daysFromCivil(y, unsigned(m), unsigned(d));
    double serial;
    if (dates1904) {
        serial = double(days - daysFromCivil(1904, 1, 1));
    } else {
        serial = double(days - daysFromCivil(1899, 12, 30));
        // 1900-01-01 is 2 days after the epoch and becomes 1; 1900-02-28 becomes 59, while
        // 1900-03-01 stays 61, leaving 60 to the day that never was.
        if (days < daysFromCivil(1900, 3, 1) && days >= daysFromCivil(1900, 1, 1))
            serial -= 1;
    }
    return serial + fraction;
}

// Adds up seconds, then divides: "-P1DT2H" is 86400 + 7200 = 93600 seconds, or about -1.0833 days.
// Hours may exceed a day, so "PT36H" is 1.5.
std::optional<double> daysFromIsoDuration(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    qsizetype i = 0;
    if (i < text.size() && text[i] == u'-') {
        negative = true;
        ++i;
    }
    if (i >= text.size() || text[i] != u'P')
        return std::nullopt;
    ++i;
    double seconds = 0;
    bool inTime = false, any = false;
    while (i < text.size()) {
        if (text[i] == u'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && (text[i].isDigit() || text[i] == u'.'))
            ++i;
        // Refuses a unit without a number and a number without a unit.
        if (i == start || i >= text.size())
            return std::nullopt;
        const auto number = parseXmlNumber(text.mid(start, i - start));
        if (!number)
            return std::nullopt;
        const char16_t unit = text[i].unicode();
        ++i;
        any = true;
        // The T decides what is valid: M counts as minutes after it, while before it only D is
        // taken, so years and months are refused.
        if (!inTime && unit == u'D')
            seconds += *number * 86400;
        else if (inTime && unit == u'H')
            seconds += *number * 3600;
        else if (inTime && unit == u'M')
            seconds += *number * 60;
        else if (inTime && unit == u'S')
            seconds += *number;
        else
            return std::nullopt;
    }
    // "P" and "PT" alone hold no amount and are not read as zero.
    if (!any)
        return std::nullopt;
    const double days = seconds / 86400.0;
    return negative ? -days : days;
}

std::optional<int> errorCodeFromText(QStringView text)
{
    static const struct
    {
        const char16_t* text;
        int code;
    } errors[] = {{u"#NULL!", 0x00}, {u"#DIV/0!", 0x07}, {u"#VALUE!", 0x0F}, {u"#REF!", 0x17},
                  {u"#NAME?", 0x1D}, {u"#NUM!", 0x24},   {u"#N/A", 0x2A}};
    text = text.trimmed();
    for (const auto& e : errors)
        if (text.compare(QStringView(e.text), Qt::CaseInsensitive) == 0)
            return e.code;
    if (text.startsWith(u'#'))
        return 0x0F; // newer error kinds (#SPILL!, #CALC!, ...) have no code of their own here
    return std::nullopt;
}

void throwTooManyCells()
{
    throw Error(QStringLiteral("A pasta de trabalho tem mais de %1 células com valor, demais para serem lidas")
                    .arg(maxStoredCells));
}

} // namespace varnel::sheet::package
