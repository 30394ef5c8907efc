// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/csv/CsvWorkbook.h"

#include "core/Errors.h"
#include "core/LargeAllocator.h"
#include "sheet/formula/Formula.h"
#include "sheet/ReadLimits.h"
#include "sheet/TextTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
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
        : m_text(text), m_delimiter(delimiter.unicode()), m_limited(limited)
    {
    }

    // The next record's fields, the first `count` of `fields`; false at the end of the text.
    // A field is a view of the text itself, or of the scanner's own copy when it was quoted
    // and so had its quotes taken out: the views last until the next call.
    bool next(std::vector<QStringView>& fields, size_t& count)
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
            fields[count] =
                m_pos < m_text.size() && m_text[m_pos] == u'"' ? quotedField(count) : plainField(count);
            ++count;
            if (m_pos >= m_text.size())
                return true;
            const char16_t c = m_text[m_pos++].unicode();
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
    // The characters up to the next delimiter or line end.
    QStringView plainRun()
    {
        const char16_t* const text = m_text.utf16();
        const qsizetype start = m_pos;
        qsizetype pos = start;
        for (; pos < m_text.size(); ++pos) {
            const char16_t c = text[pos];
            if (c == m_delimiter || c == u'\n' || c == u'\r')
                break;
        }
        m_pos = pos;
        return m_text.sliced(start, pos - start);
    }

    void checkLength(qsizetype length, size_t index) const
    {
        if (m_limited && length > limits::maxCellText)
            throw Error(limits::cellTextTooLong(QString(), m_record, qint64(index) + 1), ErrorKind::TooLarge);
    }

    QStringView plainField(size_t index)
    {
        const QStringView field = plainRun();
        checkLength(field.size(), index);
        return field;
    }

    // The field opening with a quote at m_pos, without its quotes, into a copy of ours that
    // keeps its capacity from record to record.
    QStringView quotedField(size_t index)
    {
        if (index >= m_unquoted.size())
            m_unquoted.resize(index + 1);
        QString& field = m_unquoted[index];
        field.resize(0);
        const auto append = [&](QStringView piece) {
            checkLength(field.size() + piece.size(), index);
            field += piece;
        };
        ++m_pos;
        for (;;) {
            const qsizetype quote = m_text.indexOf(u'"', m_pos);
            if (quote < 0) {
                append(m_text.sliced(m_pos));
                m_pos = m_text.size();
                break;
            }
            append(m_text.sliced(m_pos, quote - m_pos));
            m_pos = quote + 1;
            if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                append(u"\"");
                ++m_pos;
            } else {
                break;
            }
        }
        append(plainRun());
        return field;
    }

    QStringView m_text;
    char16_t m_delimiter;
    bool m_limited;
    qsizetype m_pos = 0;
    qint64 m_record = 0;
    std::vector<QString> m_unquoted; // by field
};

// A number as people type it: sign, digits, one decimal mark (the one given), exponent.
// No thousands separators: "1.234" with a decimal comma is text. Spaces around are allowed.
std::optional<double> parseNumber(QStringView text, QChar decimalMark)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 400)
        return std::nullopt;
    // At most one character for each of the text's: no allocation.
    char buffer[400];
    char* out = buffer;
    qsizetype i = 0;
    if (text[i] == u'+' || text[i] == u'-') {
        if (text[i] == u'-')
            *out++ = '-';
        ++i;
    }
    qsizetype digits = 0;
    bool mark = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= u'0' && c <= u'9') {
            *out++ = char(c.unicode());
            ++digits;
        } else if (c == decimalMark && !mark) {
            *out++ = '.';
            mark = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        *out++ = 'e';
        ++i;
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
            *out++ = char(text[i++].unicode());
        const qsizetype expStart = i;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            *out++ = char(text[i].unicode());
        if (i == expStart)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(buffer, out, value);
    if (ec != std::errc() || ptr != out || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool containsMark(QStringView text, QChar mark)
{
    return text.contains(mark);
}

// The text of a file in UTF-16: BOM honoured, UTF-8 when it is valid UTF-8, else
// Windows-1252. In memory from the large allocator: a file of tens of megabytes fills huge
// pages rather than faulting in one small page at a time.
class DecodedText
{
public:
    explicit DecodedText(const QByteArray& bytes)
    {
        const QByteArrayView data(bytes);
        if (data.startsWith("\xEF\xBB\xBF")) {
            // As QString::fromUtf8: a second BOM is kept, a cut sequence becomes U+FFFD.
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                            QStringConverter::Flag::Stateless);
            decodeWith(utf8, data.sliced(3));
        } else if (data.startsWith("\xFF\xFE")) {
            QStringDecoder utf16(QStringConverter::Utf16LE);
            decodeWith(utf16, data.sliced(2));
        } else if (data.startsWith("\xFE\xFF")) {
            QStringDecoder utf16(QStringConverter::Utf16BE);
            decodeWith(utf16, data.sliced(2));
        } else {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            decodeWith(utf8, data);
            if (utf8.hasError()) {
                for (qsizetype i = 0; i < data.size(); ++i) {
                    const uchar b = uchar(data[i]);
                    m_characters[i] = (b >= 0x80 && b <= 0x9F) ? cp1252High[b - 0x80] : char16_t(b);
                }
                m_size = data.size();
            }
        }
    }
    ~DecodedText() { LargeAllocator<char16_t>().deallocate(m_characters, m_capacity); }
    DecodedText(const DecodedText&) = delete;
    DecodedText& operator=(const DecodedText&) = delete;

    QStringView text() const { return QStringView(m_characters, m_size); }

private:
    void decodeWith(QStringDecoder& decoder, QByteArrayView data)
    {
        // Room for the decoder's worst case, and for Windows-1252's one character a byte.
        m_capacity = std::size_t(std::max<qsizetype>({decoder.requiredSpace(data.size()), data.size(), 1}));
        m_characters = LargeAllocator<char16_t>().allocate(m_capacity);
        auto* const begin = reinterpret_cast<QChar*>(m_characters);
        m_size = decoder.appendToBuffer(begin, data) - begin;
    }

    std::size_t m_capacity = 0;
    char16_t* m_characters = nullptr;
    qsizetype m_size = 0;
};

} // namespace

QString CsvReader::decode(const QByteArray& data)
{
    return DecodedText(data).text().toString();
}

QChar CsvReader::sniffDelimiter(QStringView text)
{
    // The candidate that splits the first records into the most columns, consistently;
    // a tie goes to tab, then semicolon (whose files use the decimal comma), then comma.
    constexpr int sample = 100;
    const QStringView head = text.left(1 << 20);
    QChar best = u',';
    int bestColumns = 1;
    bool bestConsistent = false;
    std::vector<QStringView> fields;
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

Workbook CsvReader::read(QByteArray data)
{
    const DecodedText decoded(data);
    // Their pages go back now, to be taken again at once by the cells and texts: on a
    // machine where a fresh page costs more than its filling, the peak is the cost.
    data = QByteArray();
    const QStringView text = decoded.text();
    const QChar delimiter = sniffDelimiter(text);
    std::vector<QStringView> record;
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
                const QStringView field = record[c];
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

    // The texts go back to back into one table, not a heap block each: a file of a million
    // names would otherwise cost a million allocations.
    auto texts = std::make_shared<TextTable>();
    texts->reserve(size_t(cellCount), size_t(characters));
    Worksheet sheet;
    sheet.reserve(size_t(cellCount));
    Scanner scanner(text, delimiter);
    while (scanner.next(record, count)) {
        const int row = int(scanner.record());
        for (size_t c = 0; c < count; ++c) {
            const QStringView field = record[c];
            if (field.isEmpty())
                continue;
            std::optional<double> number = parseNumber(field, u'.');
            if (!number && decimalComma)
                number = parseNumber(field, u',');
            if (number) {
                sheet.addNumber(row, int(c) + 1, *number);
            } else {
                texts->add(field);
                sheet.addSharedText(row, int(c) + 1, quint32(texts->size() - 1));
            }
        }
    }
    sheet.useSharedTexts(std::move(texts));
    sheet.finish();
    Workbook book;
    book.setFormat(WorkbookFormat::Csv);
    book.addWorksheet(std::move(sheet));
    return book;
}

} // namespace varnel::sheet
