// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/csv/CsvWorkbook.h"

#include "core/Errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <QStringDecoder>

namespace varnel::sheet {

namespace {

constexpr int maxRows = 1048576;
constexpr int maxColumns = 16384;

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; the five unassigned bytes keep
// their Latin-1 (control) meaning, as Windows maps them.
constexpr std::array<char16_t, 32> cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Splits delimited text into records, RFC 4180 style, and forgiving as spreadsheets are:
// text after a closing quote is kept, and a quote left open runs to the end of the text.
class Scanner
{
public:
    Scanner(QStringView text, QChar delimiter) : m_text(text), m_delimiter(delimiter) {}

    // The next record's fields; false at the end of the text.
    bool next(std::vector<QString>& fields)
    {
        fields.clear();
        if (m_pos >= m_text.size())
            return false;
        QString field;
        for (;;) {
            field.resize(0);
            bool quoted = false;
            if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                quoted = true;
                ++m_pos;
                for (;;) {
                    const qsizetype quote = m_text.indexOf(u'"', m_pos);
                    if (quote < 0) {
                        field += m_text.mid(m_pos);
                        m_pos = m_text.size();
                        break;
                    }
                    field += m_text.mid(m_pos, quote - m_pos);
                    m_pos = quote + 1;
                    if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                        field += u'"';
                        ++m_pos;
                    } else {
                        break;
                    }
                }
            }
            const qsizetype start = m_pos;
            while (m_pos < m_text.size()) {
                const QChar c = m_text[m_pos];
                if (c == m_delimiter || c == u'\n' || c == u'\r')
                    break;
                ++m_pos;
            }
            field += m_text.mid(start, m_pos - start);
            (void)quoted;
            fields.push_back(field);
            if (m_pos >= m_text.size())
                return true;
            const QChar c = m_text[m_pos++];
            if (c == u'\r') {
                if (m_pos < m_text.size() && m_text[m_pos] == u'\n')
                    ++m_pos;
                return true;
            }
            if (c == u'\n')
                return true;
        }
    }

private:
    QStringView m_text;
    QChar m_delimiter;
    qsizetype m_pos = 0;
};

// A number as people type it: sign, digits, one decimal mark (the one given), exponent.
// No thousands separators: "1.234" with a decimal comma is text. Spaces around are allowed.
std::optional<double> parseNumber(QStringView text, QChar decimalMark)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 400)
        return std::nullopt;
    std::string buffer;
    buffer.reserve(size_t(text.size()));
    qsizetype i = 0;
    if (text[i] == u'+' || text[i] == u'-') {
        if (text[i] == u'-')
            buffer += '-';
        ++i;
    }
    qsizetype digits = 0;
    bool mark = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            buffer += char(c.unicode());
            ++digits;
        } else if (c == decimalMark && !mark) {
            buffer += '.';
            mark = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        buffer += 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            buffer += char(text[i++].unicode());
        const qsizetype expStart = i;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            buffer += char(text[i].unicode());
        if (i == expStart)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
    if (ec != std::errc() || ptr != buffer.data() + buffer.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool containsMark(QStringView text, QChar mark)
{
    return text.contains(mark);
}

} // namespace

QString CsvReader::decode(const QByteArray& data)
{
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.constData() + 3, data.size() - 3);
    if (data.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder(QByteArrayView(data).sliced(2));
    }
    if (data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringConverter::Utf16BE);
        return decoder(QByteArrayView(data).sliced(2));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;
    text.resize(data.size());
    QChar* out = text.data();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar b = uchar(data[i]);
        out[i] = (b >= 0x80 && b <= 0x9F) ? QChar(cp1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QChar CsvReader::sniffDelimiter(const QString& text)
{
    // The candidate that splits the first records into the most columns, consistently;
    // a tie goes to tab, then semicolon (whose files use the decimal comma), then comma.
    constexpr int sample = 100;
    const QStringView head = QStringView(text).left(1 << 20);
    QChar best = u',';
    int bestColumns = 1;
    bool bestConsistent = false;
    std::vector<QString> fields;
    for (const QChar candidate : {QChar(u'\t'), QChar(u';'), QChar(u',')}) {
        Scanner scanner(head, candidate);
        std::map<int, int> counts;
        int records = 0;
        while (records < sample && scanner.next(fields)) {
            if (fields.size() == 1 && fields[0].isEmpty())
                continue; // a blank line says nothing
            ++counts[int(fields.size())];
            ++records;
        }
        if (records == 0)
            continue;
        const auto mode = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second < b.second : a.first < b.first;
        });
        const int columns = mode->first;
        const bool consistent = mode->second * 5 >= records * 4;
        if (columns < 2)
            continue;
        if ((consistent && !bestConsistent) || (consistent == bestConsistent && columns > bestColumns)) {
            best = candidate;
            bestColumns = columns;
            bestConsistent = consistent;
        }
    }
    return best;
}

Workbook CsvReader::read(const QByteArray& data)
{
    const QString text = decode(data);
    const QChar delimiter = sniffDelimiter(text);

    struct Field
    {
        int row;
        int column;
        QString text;
    };
    std::vector<Field> fields;
    std::vector<QString> record;
    Scanner scanner(text, delimiter);
    int row = 0;
    // The decimal comma counts when the delimiter is not a comma, or when every decimal
    // number of the file uses it.
    bool pointNumbers = false;
    bool commaNumbers = false;
    while (scanner.next(record)) {
        if (++row > maxRows)
            throw Error(QStringLiteral("The text has more than %1 lines, more than a worksheet can hold")
                            .arg(maxRows));
        if (int(record.size()) > maxColumns)
            throw Error(QStringLiteral("Line %1 has more than %2 fields, more than a worksheet can hold")
                            .arg(row)
                            .arg(maxColumns));
        for (size_t c = 0; c < record.size(); ++c) {
            if (record[c].isEmpty())
                continue;
            if (!pointNumbers && containsMark(record[c], u'.') && parseNumber(record[c], u'.'))
                pointNumbers = true;
            if (!commaNumbers && containsMark(record[c], u',') && parseNumber(record[c], u','))
                commaNumbers = true;
            fields.push_back({row, int(c) + 1, std::move(record[c])});
        }
    }
    const bool decimalComma = delimiter != u',' || (commaNumbers && !pointNumbers);

    Worksheet sheet;
    sheet.reserve(fields.size());
    for (Field& f : fields) {
        std::optional<double> number = parseNumber(f.text, u'.');
        if (!number && decimalComma)
            number = parseNumber(f.text, u',');
        sheet.add(f.row, f.column,
                  number ? CellValue::fromNumber(*number) : CellValue::fromText(std::move(f.text)));
    }
    sheet.finish();
    Workbook book;
    book.setFormat(WorkbookFormat::Csv);
    book.addWorksheet(std::move(sheet));
    return book;
}

} // namespace varnel::sheet
