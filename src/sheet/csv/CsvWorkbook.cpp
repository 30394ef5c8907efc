#include "sheet/csv/CsvWorkbook.h"

#include "core/Errors.h"
#include "sheet/ReadLimits.h"
#include "sheet/formula/Formula.h"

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
// With `limited`, a record of more fields than a worksheet has columns, or a field longer
// than a cell's text, is refused as soon as it is met, before it is held.
class Scanner
{
public:
    Scanner(QStringView text, QChar delimiter, bool limited = false)
        : m_text(text), m_delimiter(delimiter), m_limited(limited)
    {
    }

    // The next record's fields, the first `count` of `fields`; false at the end of the text.
    // The strings past them are kept for their capacity: a field taken over costs no
    // allocation of its own.
    bool next(std::vector<QString>& fields, size_t& count)
    {
        count = 0;
        if (m_pos >= m_text.size())
            return false;
        ++m_record;
        for (;;) {
            if (m_limited && count >= size_t(maxColumns))
                throw Error(QStringLiteral("A linha %1 tem mais de %2 campos, mais do que uma planilha tem colunas.")
                                .arg(limits::countText(m_record), limits::countText(maxColumns)),
                            ErrorKind::TooLarge);
            if (count == fields.size())
                fields.emplace_back();
            QString& field = fields[count];
            const auto append = [&](QStringView piece) {
                if (m_limited && field.size() + piece.size() > limits::maxCellText)
                    throw Error(limits::cellTextTooLong(QString(), m_record, qint64(count) + 1),
                                ErrorKind::TooLarge);
                field += piece;
            };
            field.resize(0);
            bool quoted = false;
            if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                quoted = true;
                ++m_pos;
                for (;;) {
                    const qsizetype quote = m_text.indexOf(u'"', m_pos);
                    if (quote < 0) {
                        append(m_text.mid(m_pos));
                        m_pos = m_text.size();
                        break;
                    }
                    append(m_text.mid(m_pos, quote - m_pos));
                    m_pos = quote + 1;
                    if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                        append(u"\"");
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
            append(m_text.mid(start, m_pos - start));
            (void)quoted;
            ++count;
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

    // The number of the record next() gave last, from 1.
    qint64 record() const { return m_record; }

private:
    QStringView m_text;
    QChar m_delimiter;
    bool m_limited;
    qsizetype m_pos = 0;
    qint64 m_record = 0;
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
    size_t count = 0;
    for (const QChar candidate : {QChar(u'\t'), QChar(u';'), QChar(u',')}) {
        Scanner scanner(head, candidate);
        std::map<int, int> counts;
        int records = 0;
        while (records < sample && scanner.next(fields, count)) {
            if (count == 1 && fields[0].isEmpty())
                continue; // a blank line says nothing
            ++counts[int(count)];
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
    std::vector<QString> record;
    size_t count = 0;

    // First the whole text is checked against the limits and its numbers looked at, with
    // nothing kept; then its cells are stored. The decimal comma counts when the delimiter
    // is not a comma, or when every decimal number of the file uses it.
    bool pointNumbers = false;
    bool commaNumbers = false;
    qint64 cellCount = 0;
    qint64 characters = 0;
    {
        Scanner scanner(text, delimiter, true);
        while (scanner.next(record, count)) {
            if (scanner.record() > maxRows)
                throw Error(QStringLiteral("O texto tem mais de %1 linhas, mais do que uma planilha tem.")
                                .arg(limits::countText(maxRows)),
                            ErrorKind::TooLarge);
            for (size_t c = 0; c < count; ++c) {
                const QString& field = record[c];
                if (field.isEmpty())
                    continue;
                if (++cellCount > limits::maxStoredCells)
                    throw Error(QStringLiteral("O texto tem mais de %1 células com valor, mais do que o programa "
                                               "pode ler.")
                                    .arg(limits::countText(limits::maxStoredCells)),
                                ErrorKind::TooLarge);
                characters += field.size();
                if (characters > limits::maxGridCharacters)
                    throw Error(QStringLiteral("O texto tem mais de %1 caracteres nas suas células ao chegar à "
                                               "célula %2, mais do que o programa pode carregar.")
                                    .arg(limits::countText(limits::maxGridCharacters),
                                         cellName(int(scanner.record()), int(c) + 1)),
                                ErrorKind::TooLarge);
                if (!pointNumbers && containsMark(field, u'.') && parseNumber(field, u'.'))
                    pointNumbers = true;
                if (!commaNumbers && containsMark(field, u',') && parseNumber(field, u','))
                    commaNumbers = true;
            }
        }
    }
    const bool decimalComma = delimiter != u',' || (commaNumbers && !pointNumbers);

    Worksheet sheet;
    sheet.reserve(size_t(cellCount));
    Scanner scanner(text, delimiter);
    while (scanner.next(record, count)) {
        const int row = int(scanner.record());
        for (size_t c = 0; c < count; ++c) {
            QString& field = record[c];
            if (field.isEmpty())
                continue;
            std::optional<double> number = parseNumber(field, u'.');
            if (!number && decimalComma)
                number = parseNumber(field, u',');
            if (number)
                sheet.addNumber(row, int(c) + 1, *number);
            else
                sheet.addText(row, int(c) + 1, std::move(field));
        }
    }
    sheet.finish();
    Workbook book;
    book.setFormat(WorkbookFormat::Csv);
    book.addWorksheet(std::move(sheet));
    return book;
}

} // namespace varnel::sheet
