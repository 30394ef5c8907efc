// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/xls/XlsWorkbook.h"
#include "sheet/FileBytes.h"
#include "sheet/NumberFormat.h"
#include "sheet/ReadLimits.h"

#include "core/Errors.h"
#include "sheet/xls/BiffDecryption.h"
#include "sheet/xls/ByteReading.h"
#include "sheet/xls/CompoundFile.h"
#include "sheet/formula/Formula.h"
#include "sheet/xls/BiffFormula.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace varnel::sheet {

namespace {

// BIFF5/BIFF8 record types.
enum : quint16 {
    recFormula = 0x0006,
    recEof = 0x000A,
    recDateMode = 0x0022,
    recFilePass = 0x002F,
    recContinue = 0x003C,
    recCodePage = 0x0042,
    recWsBool = 0x0081,
    recXf = 0x00E0,
    recFormat = 0x041E,
    recBoundSheet = 0x0085,
    recMulRk = 0x00BD,
    recRString = 0x00D6,
    recSst = 0x00FC,
    recLabelSst = 0x00FD,
    recDimensions = 0x0200,
    recNumber = 0x0203,
    recLabel = 0x0204,
    recBoolErr = 0x0205,
    recString = 0x0207,
    recRk = 0x027E,
    recBof = 0x0809,
    // Formula results and what they need.
    recExternSheet = 0x0017,
    recSaveRecalc = 0x005F,
    recRecalcId = 0x01C1,
    recSupBook = 0x01AE,
    recArray = 0x0221,
    recShrFmla = 0x04BC,
};
// BOF record types of Excel 2.x to 4.0, whose files we do not read.
constexpr quint16 oldBofTypes[] = {0x0009, 0x0209, 0x0409};

constexpr quint16 bofWorkbookGlobals = 0x0005;
constexpr quint16 bofWorksheet = 0x0010;
constexpr int maxColumns = 256;

struct Record
{
    quint16 type = 0;
    QByteArrayView data;
};

// Walks the records of a BIFF stream from a given offset; a record running past the end
// of the stream is damage, not a record.
class RecordCursor
{
public:
    RecordCursor(const QByteArray& stream, qsizetype offset) : m_stream(stream), m_pos(offset) {}

    bool atEnd() const { return m_pos + 4 > m_stream.size(); }
    qsizetype position() const { return m_pos; }

    Record next()
    {
        if (atEnd())
            throwDamaged(QStringLiteral("the workbook stream ends early"));
        const char* p = m_stream.constData() + m_pos;
        Record r;
        r.type = readU16(p);
        const quint16 length = readU16(p + 2);
        if (m_pos + 4 + length > m_stream.size())
            throwDamaged(QStringLiteral("a record runs past the end of the workbook stream"));
        r.data = QByteArrayView(p + 4, length);
        m_pos += 4 + length;
        return r;
    }

    // The record's data followed by the data of the CONTINUE records right after it.
    std::vector<QByteArrayView> withContinues(const Record& first)
    {
        std::vector<QByteArrayView> segments{first.data};
        while (!atEnd() && readU16(m_stream.constData() + m_pos) == recContinue)
            segments.push_back(next().data);
        return segments;
    }

private:
    const QByteArray& m_stream;
    qsizetype m_pos;
};

// Text of byte strings in Excel 5/95 files, in the workbook's code page.
class ByteStringDecoder
{
public:
    void setCodePage(int codePage)
    {
        m_cp1252 = false;
        m_utf16Possible = false;
        m_decoder = QStringDecoder();
        switch (codePage) {
        case 1200:
            // UTF-16, which byte strings cannot be. Gnumeric's Excel 95 export says so over
            // single-byte text (read as 1252, like the spreadsheet programs do) and, for a
            // workbook it had read from an Excel 97 file, over UTF-16 text counted in bytes.
            m_utf16Possible = true;
            m_cp1252 = true;
            return;
        case 1252:
        case 32769: // "ANSI Latin I" of older writers
            m_cp1252 = true;
            return;
        case 367:
        case 20127:
            m_decoder = QStringDecoder("US-ASCII");
            break;
        case 32768:
        case 10000:
            m_decoder = QStringDecoder("macintosh");
            break;
        case 65001:
            m_decoder = QStringDecoder(QStringDecoder::Utf8);
            break;
        default:
            m_decoder = QStringDecoder(QByteArray("windows-" + QByteArray::number(codePage)).constData());
            if (!m_decoder.isValid())
                m_decoder = QStringDecoder(QByteArray("cp" + QByteArray::number(codePage)).constData());
        }
        if (!m_decoder.isValid())
            m_cp1252 = true; // the usual code page of these files; better than failing
    }

    QString decode(QByteArrayView bytes)
    {
        if (m_utf16Possible && isUtf16Text(bytes)) {
            QString text(bytes.size() / 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < text.size(); ++i)
                text[i] = QChar(readU16(bytes.data() + 2 * i));
            return text;
        }
        if (!m_cp1252) {
            m_decoder.resetState();
            return m_decoder.decode(bytes);
        }
        // Windows-1252 is Latin-1 except for 0x80-0x9F.
        static constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        QString text(bytes.size(), Qt::Uninitialized);
        QChar* out = text.data();
        for (char c : bytes) {
            const auto b = quint8(c);
            *out++ = (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
        }
        return text;
    }

private:
    // Text never holds the control characters below 0x20 that every second byte of UTF-16
    // holds for the Latin, Greek and Cyrillic scripts, so such bytes are not 1252 text.
    static bool isUtf16Text(QByteArrayView bytes)
    {
        if (bytes.isEmpty() || bytes.size() % 2 != 0)
            return false;
        for (qsizetype i = 1; i < bytes.size(); i += 2) {
            if (quint8(bytes[i]) >= 0x20)
                return false;
        }
        return true;
    }

    bool m_cp1252 = true;
    bool m_utf16Possible = false;
    QStringDecoder m_decoder;
};

// Reads fields from a record and its CONTINUE records as one byte sequence, except for the
// characters of a BIFF8 string: where those are split, the next part starts with a fresh
// flag byte that says whether it holds one or two bytes per character.
class SegmentReader
{
public:
    explicit SegmentReader(std::vector<QByteArrayView> segments) : m_segments(std::move(segments)) {}

    bool atEnd()
    {
        skipExhausted();
        return m_segment >= m_segments.size();
    }

    quint8 u8()
    {
        char b;
        copy(&b, 1);
        return quint8(b);
    }
    quint16 u16()
    {
        char b[2];
        copy(b, 2);
        return readU16(b);
    }
    quint32 u32()
    {
        char b[4];
        copy(b, 4);
        return readU32(b);
    }

    void skip(quint64 count)
    {
        while (count > 0) {
            skipExhausted();
            if (m_segment >= m_segments.size())
                throwDamaged(QStringLiteral("a text runs past the end of its record"));
            const quint64 take = qMin<quint64>(count, quint64(m_segments[m_segment].size() - m_pos));
            m_pos += qsizetype(take);
            count -= take;
        }
    }

    QByteArray bytes(qsizetype count)
    {
        QByteArray out(count, Qt::Uninitialized);
        copy(out.data(), count);
        return out;
    }

    QString characters(int count, bool twoBytes)
    {
        QString text;
        text.reserve(count);
        while (count > 0) {
            if (m_segment >= m_segments.size())
                throwDamaged(QStringLiteral("a text runs past the end of its record"));
            QByteArrayView seg = m_segments[m_segment];
            const qsizetype width = twoBytes ? 2 : 1;
            const qsizetype available = (seg.size() - m_pos) / width;
            if (available == 0) {
                // Continued in the next record, which repeats the flag byte.
                ++m_segment;
                m_pos = 0;
                if (m_segment >= m_segments.size() || m_segments[m_segment].isEmpty())
                    throwDamaged(QStringLiteral("a text runs past the end of its record"));
                twoBytes = (m_segments[m_segment][0] & 0x01) != 0;
                m_pos = 1;
                continue;
            }
            const int take = int(qMin<qsizetype>(available, count));
            const char* p = seg.data() + m_pos;
            if (twoBytes) {
                const qsizetype start = text.size();
                text.resize(start + take);
                char16_t* out = reinterpret_cast<char16_t*>(text.data()) + start;
                for (int i = 0; i < take; ++i)
                    out[i] = readU16(p + 2 * i);
            } else {
                text.append(QLatin1StringView(p, take));
            }
            m_pos += take * width;
            count -= take;
        }
        return text;
    }

    // XLUnicodeString or, in the shared-string table, XLUnicodeRichExtendedString.
    QString unicodeString(bool richExtended = false)
    {
        const quint16 count = u16();
        return unicodeStringBody(count, richExtended);
    }

    QString unicodeStringBody(int count, bool richExtended)
    {
        // Some writers leave out the flag byte of an empty string outside the shared
        // strings (xlrd tolerates it too); nothing of the record follows it there.
        if (count == 0 && !richExtended)
            return QString();
        const quint8 flags = u8();
        quint16 runs = 0;
        quint32 extended = 0;
        if (richExtended && (flags & 0x08))
            runs = u16();
        if (richExtended && (flags & 0x04))
            extended = u32();
        QString text = characters(count, flags & 0x01);
        skip(quint64(runs) * 4 + extended);
        return text;
    }

private:
    void skipExhausted()
    {
        while (m_segment < m_segments.size() && m_pos >= m_segments[m_segment].size()) {
            ++m_segment;
            m_pos = 0;
        }
    }

    void copy(char* out, qsizetype count)
    {
        while (count > 0) {
            skipExhausted();
            if (m_segment >= m_segments.size())
                throwDamaged(QStringLiteral("a record is shorter than its contents"));
            const qsizetype take = qMin(count, m_segments[m_segment].size() - m_pos);
            std::memcpy(out, m_segments[m_segment].data() + m_pos, size_t(take));
            out += take;
            m_pos += take;
            count -= take;
        }
    }

    std::vector<QByteArrayView> m_segments;
    size_t m_segment = 0;
    qsizetype m_pos = 0;
};

double decodeRk(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

bool startsWith(const QByteArray& data, QByteArrayView prefix)
{
    return data.size() >= prefix.size() && std::memcmp(data.constData(), prefix.data(), prefix.size()) == 0;
}

[[noreturn]] void throwOtherFormat(const QString& what)
{
    throw Error(what, ErrorKind::NotThisFormat);
}

bool containsAt(const QByteArray& data, qsizetype at, QByteArrayView text)
{
    return data.size() >= at + text.size() &&
           std::memcmp(data.constData() + at, text.data(), text.size()) == 0;
}

// Names the kind of document a ZIP archive holds: OpenDocument files start with an
// uncompressed "mimetype" entry; Office Open XML files carry their part names in clear.
[[noreturn]] void throwZipFormat(const QByteArray& data)
{
    const QString advice =
        QStringLiteral("; salve-o como \"Pasta de Trabalho do Excel 97-2003\" (.xls) e tente de novo");
    if (containsAt(data, 30, "mimetype")) {
        const QByteArray type = data.mid(38, 80);
        if (type.startsWith("application/vnd.oasis.opendocument.spreadsheet"))
            throwOtherFormat(QStringLiteral("O arquivo é uma planilha OpenDocument (.ods, como o LibreOffice "
                                            "a salva), não uma pasta de trabalho do Excel 97-2003 (.xls)") +
                             advice);
        if (type.startsWith("application/vnd.oasis.opendocument.text"))
            throwOtherFormat(QStringLiteral(
                "O arquivo é um documento de texto OpenDocument (.odt), não uma pasta de trabalho"));
        throwOtherFormat(QStringLiteral(
            "O arquivo é um documento OpenDocument, não uma pasta de trabalho do Excel 97-2003 (.xls)"));
    }
    if (data.contains("xl/workbook.bin"))
        throwOtherFormat(
            QStringLiteral("O arquivo é uma pasta de trabalho binária do Excel (.xlsb), não uma pasta "
                           "de trabalho do Excel 97-2003 (.xls)") +
            advice);
    if (data.contains("xl/workbook.xml") || data.contains("xl/_rels/"))
        throwOtherFormat(
            QStringLiteral("O arquivo é uma pasta de trabalho do Excel 2007 ou posterior (.xlsx), não "
                           "uma do Excel 97-2003 (.xls)") +
            advice);
    if (data.contains("word/document.xml"))
        throwOtherFormat(
            QStringLiteral("O arquivo é um documento do Word (.docx), não uma pasta de trabalho"));
    if (data.contains("ppt/presentation.xml"))
        throwOtherFormat(
            QStringLiteral("O arquivo é uma apresentação do PowerPoint (.pptx), não uma pasta de trabalho"));
    throwOtherFormat(
        QStringLiteral("O arquivo é um arquivo ZIP, não uma pasta de trabalho do Excel 97-2003 (.xls)"));
}

// Text in UTF-16 without a byte-order mark: mostly zero bytes at the odd offsets (little
// endian) or at the even ones (big endian), where ordinary text has none.
bool looksLikeUtf16(QByteArrayView start)
{
    const qsizetype pairs = start.size() / 2;
    if (pairs < 8)
        return false;
    qsizetype zeroHigh = 0, zeroLow = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        zeroHigh += start[2 * i + 1] == '\0' && start[2 * i] != '\0';
        zeroLow += start[2 * i] == '\0' && start[2 * i + 1] != '\0';
    }
    return zeroHigh * 10 >= pairs * 9 || zeroLow * 10 >= pairs * 9;
}

// Explains what the file is when it is not a compound file at all.
[[noreturn]] void throwNotAWorkbook(const QByteArray& data)
{
    if (data.isEmpty())
        throwOtherFormat(QStringLiteral("O arquivo está vazio; não é uma pasta de trabalho do Excel"));
    if (startsWith(data, "PK\x03\x04"))
        throwZipFormat(data);
    for (quint16 type : oldBofTypes) {
        if (data.size() >= 2 && readU16(data.constData()) == type)
            throwOtherFormat(
                QStringLiteral("O arquivo é uma planilha do Excel 2.x-4.0, antiga demais para ser lida; "
                               "salve-o como \"Pasta de Trabalho do Excel 97-2003\" e tente de novo"));
    }
    if (startsWith(data, "%PDF-"))
        throwOtherFormat(QStringLiteral("O arquivo é um documento PDF, não uma pasta de trabalho do Excel"));
    const QByteArray start = data.left(512);
    if (startsWith(data, "\xFF\xFE") || startsWith(data, "\xFE\xFF") || looksLikeUtf16(start))
        throwOtherFormat(
            QStringLiteral("O arquivo é um texto em UTF-16 (como \"Texto Unicode\" o salva), não "
                           "uma pasta de trabalho do Excel 97-2003 (.xls); abra-o no programa de planilhas, "
                           "salve-o como \"Pasta de Trabalho do Excel 97-2003\" e tente de novo"));
    if (!start.contains('\0')) {
        const QByteArray lower = start.toLower();
        if (lower.contains("urn:schemas-microsoft-com:office:spreadsheet"))
            throwOtherFormat(QStringLiteral("O arquivo é uma planilha XML do Excel 2003 (um texto), não uma "
                                            "pasta de trabalho do Excel 97-2003 (.xls); salve-o como \"Pasta "
                                            "de Trabalho do Excel 97-2003\" e tente de novo"));
        if (lower.contains("<html") || lower.contains("<!doctype html") || lower.contains("<table"))
            throwOtherFormat(QStringLiteral("O arquivo é uma página da web (HTML, um texto) salva com nome "
                                            ".xls, não uma pasta de trabalho do Excel 97-2003"));
        throwOtherFormat(QStringLiteral("O arquivo é um texto (por exemplo CSV ou XML salvo com nome .xls), "
                                        "não uma pasta de trabalho do Excel 97-2003"));
    }
    throwOtherFormat(QStringLiteral("O arquivo não é uma pasta de trabalho do Excel 97-2003 (.xls)"));
}

} // namespace

class BiffReader
{
public:
    BiffReader(QByteArray stream, Workbook& book) : m_stream(std::move(stream)), m_book(book) {}

    void read()
    {
        RecordCursor cursor(m_stream, 0);
        const Record bof = cursor.atEnd() ? Record{} : cursor.next();
        for (quint16 type : oldBofTypes) {
            if (bof.type == type)
                throw Error(
                    QStringLiteral(
                        "A pasta de trabalho foi salva pelo Excel 2.x-4.0, antigo demais para ser lido"),
                    ErrorKind::NotThisFormat);
        }
        if (bof.type != recBof || bof.data.size() < 4)
            throwDamaged(QStringLiteral("the workbook stream does not start with a BOF record"));
        const quint16 version = readU16(bof.data.data());
        if (readU16(bof.data.data() + 2) != bofWorkbookGlobals)
            throwDamaged(QStringLiteral("the workbook stream does not start with the workbook globals"));
        m_biff8 = version != 0x0500;
        m_book.setBiffVersion(m_biff8 ? 8 : 5);

        struct Sheet
        {
            quint32 offset;
            QString name;
            int bound; // position among all sheet entries, which formulas count by
        };
        std::vector<Sheet> sheets;
        int boundSheets = 0;
        std::vector<quint16> formatOfXf;        // by XF index: its format's id
        std::map<quint16, bool> definedFormats; // FORMAT records: id -> shows a date or a time
        for (;;) {
            const Record r = cursor.next();
            if (r.type == recEof)
                break;
            switch (r.type) {
            case recFilePass:
                decrypt(r.data, cursor.position());
                break;
            case recCodePage:
                if (r.data.size() >= 2 && !m_biff8)
                    m_decoder.setCodePage(readU16(r.data.data()));
                break;
            case recDateMode:
                if (r.data.size() >= 2)
                    m_book.setUses1904Dates(readU16(r.data.data()) == 1);
                break;
            case recBoundSheet: {
                if (r.data.size() < 7)
                    throwDamaged(QStringLiteral("a sheet entry is too short"));
                const quint8 type = quint8(r.data[5]);
                ++boundSheets;
                if (type != 0) // chart, macro sheet or module
                    break;
                if (sheets.size() >= size_t(limits::maxWorksheets))
                    throw Error(QStringLiteral("A pasta de trabalho tem mais de %1 planilhas, mais do que o "
                                               "programa pode ler.")
                                    .arg(limits::countText(limits::maxWorksheets)),
                                ErrorKind::TooLarge);
                SegmentReader fields({r.data.sliced(6)});
                sheets.push_back({readU32(r.data.data()),
                                  m_biff8 ? fields.unicodeStringBody(fields.u8(), false)
                                          : m_decoder.decode(fields.bytes(fields.u8())),
                                  boundSheets - 1});
                break;
            }
            case recSst:
                if (m_biff8)
                    readSharedStrings(cursor.withContinues(r));
                break;
            case recRecalcId:
                // Written by a program that calculates (Excel since 2000, LibreOffice): the
                // engine that last computed the stored results.
                m_calculatingWriter = true;
                break;
            case recSupBook:
                // The workbook's own entry holds its sheet count and 0x0401.
                m_supBookIsSelf.push_back(r.data.size() == 4 && readU16(r.data.data() + 2) == 0x0401);
                break;
            case recExternSheet:
                if (m_biff8)
                    readExternSheets(cursor.withContinues(r));
                break;
            case recFormat:
                if (r.data.size() >= 2)
                    definedFormats[readU16(r.data.data())] = isDateTimeFormatCode(formatCode(r.data));
                break;
            case recXf:
                // The same layout in BIFF5 and BIFF8: font, then format id. A record too
                // short to hold it still takes its index, with General.
                if (formatOfXf.size() <= 0xFFFF) // the most a cell can refer to
                    formatOfXf.push_back(r.data.size() >= 4 ? readU16(r.data.data() + 2) : 0);
                break;
            default:
                break;
            }
        }
        for (size_t i = 0; i < formatOfXf.size(); ++i) {
            const auto defined = definedFormats.find(formatOfXf[i]);
            m_dateXf[i] =
                defined != definedFormats.end() ? defined->second : isBuiltInDateTimeFormat(formatOfXf[i]);
        }

        std::vector<quint32> offsets;
        for (const Sheet& s : sheets)
            offsets.push_back(s.offset);
        std::sort(offsets.begin(), offsets.end());
        if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
            throwDamaged(QStringLiteral("the worksheets overlap in the workbook stream"));
        std::vector<int> worksheetOfBound(size_t(boundSheets), -1);
        for (const Sheet& s : sheets) {
            Worksheet sheet(s.name);
            if (readWorksheet(s.offset, sheet)) {
                worksheetOfBound[size_t(s.bound)] = m_book.worksheetCount();
                m_book.addWorksheet(std::move(sheet));
            }
        }
        if (m_book.worksheetCount() == 0)
            throw Error(QStringLiteral("A pasta de trabalho não tem nenhuma planilha"));
        computeUntrustedFormulas(worksheetOfBound);
    }

private:
    // A FORMAT record's code, as far as the record holds it: formats only mark dates, so a
    // damaged one costs its mark and nothing else.
    QString formatCode(QByteArrayView data)
    {
        if (!m_biff8) {
            if (data.size() < 3)
                return {};
            return m_decoder.decode(data.sliced(3, qMin<qsizetype>(quint8(data[2]), data.size() - 3)));
        }
        if (data.size() < 5)
            return {};
        const qsizetype width = (quint8(data[4]) & 0x01) ? 2 : 1;
        const qsizetype count = qMin<qsizetype>(readU16(data.data() + 2), (data.size() - 5) / width);
        const char* p = data.data() + 5;
        if (width == 1)
            return QString::fromLatin1(p, count);
        QString text(count, Qt::Uninitialized);
        for (qsizetype i = 0; i < count; ++i)
            text[i] = QChar(readU16(p + 2 * i));
        return text;
    }

    bool isDateXf(quint16 xf) const { return m_dateXf[xf]; }

    // BIFF8 EXTERNSHEET: the sheets that formulas name by index.
    void readExternSheets(std::vector<QByteArrayView> segments)
    {
        SegmentReader in(std::move(segments));
        const quint16 count = in.u16();
        for (quint16 i = 0; i < count && !in.atEnd(); ++i) {
            const quint16 book = in.u16();
            const qint16 first = qint16(in.u16());
            const qint16 last = qint16(in.u16());
            m_externSheets.push_back({book, first, last});
        }
    }

    // Formulas whose stored result cannot be trusted are computed, or marked uncalculated.
    // A workbook where some formula is marked as not calculated, or that no calculating
    // program wrote, may hold stale results in formulas that carry no mark at all (a writer
    // that never calculates marks only some): every formula is then computed, and one that
    // cannot be computed is refused rather than trusted.
    void computeUntrustedFormulas(const std::vector<int>& worksheetOfBound)
    {
        if (m_someMarkedUncalculated || !m_calculatingWriter) {
            for (PendingBiffFormula& f : m_formulas)
                f.keepStoredResult = false;
            m_formulas.insert(m_formulas.end(), std::make_move_iterator(m_trustedFormulas.begin()),
                              std::make_move_iterator(m_trustedFormulas.end()));
        }
        m_trustedFormulas.clear();
        if (m_formulas.empty())
            return;
        BiffFormulaContext context;
        context.biff8 = m_biff8;
        for (const ExternSheet& x : m_externSheets) {
            const bool local = x.book < m_supBookIsSelf.size() && m_supBookIsSelf[x.book];
            const bool one = x.first == x.last && x.first >= 0 && size_t(x.first) < worksheetOfBound.size();
            context.externSheets.push_back(local && one ? worksheetOfBound[size_t(x.first)] : -1);
        }
        context.decodeByteString = [this](QByteArrayView bytes) { return m_decoder.decode(bytes); };
        computeBiffFormulas(m_book, m_formulas, context);
    }

    // Files whose structure is protected come encrypted under the fixed default password,
    // which the spreadsheet programs try first; only a password the user chose stops us.
    void decrypt(QByteArrayView filePass, qsizetype from)
    {
        if (!m_biff8)
            throw Error(
                QStringLiteral("A pasta de trabalho está protegida por senha (criptografia do Excel 95) e "
                               "não pode ser lida; salve uma cópia sem proteção e tente de novo"),
                ErrorKind::Encrypted);
        BiffDecryptor decryptor(filePass);
        if (!decryptor.setPassword(QString::fromUtf16(BiffDecryptor::defaultPassword)))
            throw Error(
                QStringLiteral("A pasta de trabalho está protegida por uma senha de abertura e não pode ser "
                               "lida; abra-a no programa de planilhas, retire a senha, salve-a "
                               "e tente de novo"),
                ErrorKind::Encrypted);
        decryptor.decryptStream(m_stream, from);
    }

    void readSharedStrings(std::vector<QByteArrayView> segments)
    {
        SegmentReader in(std::move(segments));
        in.u32(); // total references, not needed
        const quint32 unique = in.u32();
        // Each string takes at least three bytes, which bounds a lying count; past a modest
        // start the table grows as its strings come.
        m_sharedStrings.reserve(
            qMin<quint64>(qMin<quint64>(unique, quint64(m_stream.size()) / 3), limits::maxTrustedReservation));
        for (quint32 i = 0; i < unique && !in.atEnd(); ++i)
            m_sharedStrings.push_back(in.unicodeString(true));
    }

    // Reads the cells of the substream at offset; false when it is not a worksheet.
    bool readWorksheet(quint32 offset, Worksheet& sheet)
    {
        if (offset >= quint64(m_stream.size()))
            throwDamaged(QStringLiteral("a worksheet lies past the end of the workbook stream"));
        RecordCursor cursor(m_stream, offset);
        const Record bof = cursor.next();
        if (bof.type != recBof || bof.data.size() < 4)
            throwDamaged(QStringLiteral("a worksheet does not start with a BOF record"));
        if (readU16(bof.data.data() + 2) != bofWorksheet)
            return false;

        size_t pendingString = SIZE_MAX; // formula cell waiting for its STRING record
        int depth = 1;                   // embedded charts bring BOF/EOF pairs of their own
        bool dialogSheet = false;
        // Formulas of this sheet whose stored result is not to be trusted, and those whose
        // result is only suspect: 0 or an empty text, which writers that never calculate
        // store, and LibreOffice for text results it exports without their text. A suspect
        // one is computed where it can be (exactly, so a true 0 stays 0) and otherwise keeps
        // its result; an empty text is not to be trusted when the sheet was saved without
        // recalculating (python3-xlwt writes every formula so).
        std::vector<FormulaCell> untrusted;
        std::vector<FormulaCell> suspect;
        std::vector<FormulaCell> emptyText;
        std::vector<FormulaCell> trusted; // computed too when the workbook's results are stale
        std::optional<FormulaCell> awaitingString;
        bool savedRecalculated = true;
        std::map<std::pair<int, int>, SharedTokens> sharedTokens;
        auto stringMissing = [&] {
            if (awaitingString) // a text result whose text never came
                untrusted.push_back(std::move(*awaitingString));
            awaitingString.reset();
        };
        auto checkColumn = [&](quint16 column) {
            if (column >= maxColumns)
                throwDamaged(QStringLiteral("a cell lies beyond column IV"));
            pendingString = SIZE_MAX;
            stringMissing();
        };
        auto add = [&](quint16 row, quint16 column, const CellValue& value) {
            checkColumn(column);
            sheet.add(row + 1, column + 1, value);
        };
        // Numbers and texts, by far the most cells, skip the general value. `xf` is the
        // cell's format record, which marks dates and times.
        auto addNumber = [&](quint16 row, quint16 column, double v, quint16 xf) {
            checkColumn(column);
            sheet.addNumber(row + 1, column + 1, v, isDateXf(xf));
        };
        auto addText = [&](quint16 row, quint16 column, QString t) {
            checkColumn(column);
            sheet.addText(row + 1, column + 1, std::move(t));
        };
        auto boolOrError = [](quint8 value, bool isError) {
            CellValue c;
            if (isError) {
                c.kind = CellValue::Kind::Error;
                c.errorCode = value;
            } else {
                c.kind = CellValue::Kind::Boolean;
                c.boolean = value != 0;
            }
            return c;
        };
        auto need = [](const Record& r, qsizetype size) {
            if (r.data.size() < size)
                throwDamaged(QStringLiteral("a cell record is too short"));
        };

        while (depth > 0) {
            // Substreams of sheets never overlap, so all of them hold at most one record per
            // four bytes of the stream; sheet entries pointing into each other would
            // otherwise make the reading time grow with their square.
            if (++m_sheetRecords > quint64(m_stream.size()) / 4)
                throwDamaged(QStringLiteral("the worksheets overlap in the workbook stream"));
            const Record r = cursor.next();
            if (r.type == recBof) {
                ++depth;
                continue;
            }
            if (r.type == recEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            const char* d = r.data.data();
            switch (r.type) {
            case recDimensions: {
                // Rows and columns in use; only a hint for the cell vector, bounded by the bytes left.
                // First and last+1 row (32-bit in BIFF8), then first and last+1 column.
                const qsizetype columnsAt = m_biff8 ? 8 : 4;
                if (r.data.size() >= columnsAt + 4) {
                    const quint64 rows = m_biff8 ? readU32(d + 4) : readU16(d + 2);
                    const quint64 columns = readU16(d + columnsAt + 2);
                    sheet.reserve(
                        size_t(qMin<quint64>(rows * columns, quint64(m_stream.size() - offset) / 10)));
                }
                break;
            }
            case recNumber: {
                need(r, 14);
                double v;
                std::memcpy(&v, d + 6, 8);
                v = qFromLittleEndian<double>(&v);
                addNumber(readU16(d), readU16(d + 2), v, readU16(d + 4));
                break;
            }
            case recRk:
                need(r, 10);
                addNumber(readU16(d), readU16(d + 2), decodeRk(readU32(d + 6)), readU16(d + 4));
                break;
            case recMulRk: {
                need(r, 6);
                const quint16 row = readU16(d);
                const quint16 first = readU16(d + 2);
                const qsizetype count = (r.data.size() - 6) / 6;
                for (qsizetype i = 0; i < count; ++i)
                    addNumber(row, quint16(qMin<qsizetype>(first + i, 0xFFFF)),
                              decodeRk(readU32(d + 4 + 6 * i + 2)), readU16(d + 4 + 6 * i));
                break;
            }
            case recLabelSst: {
                need(r, 10);
                const quint32 index = readU32(d + 6);
                if (index >= m_sharedStrings.size())
                    throwDamaged(QStringLiteral("a cell refers to a missing shared string"));
                addText(readU16(d), readU16(d + 2), m_sharedStrings[index]);
                break;
            }
            case recLabel:
            case recRString: {
                need(r, 8);
                SegmentReader in(cursor.withContinues(r));
                in.skip(6);
                addText(readU16(d), readU16(d + 2), readString(in));
                break;
            }
            case recBoolErr:
                need(r, 8);
                add(readU16(d), readU16(d + 2), boolOrError(quint8(d[6]), d[7] != 0));
                break;
            case recFormula: {
                need(r, 14);
                const quint16 row = readU16(d), column = readU16(d + 2);
                // Option flags: 0x0002 asks to calculate on load, which writers that never
                // calculate set (and some that did).
                const bool calculateOnLoad = r.data.size() >= 16 && (readU16(d + 14) & 0x0002);
                const quint16 xf = readU16(d + 4);
                FormulaCell formula{row + 1, column + 1, formulaTokens(r.data)};
                formula.dateOrTime = isDateXf(xf);
                bool valid = true;        // a stored result that can be one
                bool plainResult = false; // neither marked nor suspect (a text waits for its STRING)
                if (readU16(d + 12) != 0xFFFF) {
                    double v;
                    std::memcpy(&v, d + 6, 8);
                    v = qFromLittleEndian<double>(&v);
                    valid = std::isfinite(v);
                    addNumber(row, column, valid ? v : 0, xf);
                    if (v == 0 && !calculateOnLoad)
                        suspect.push_back(formula);
                    plainResult = v != 0;
                } else {
                    switch (quint8(d[6])) {
                    case 0: // text, in the STRING record that follows
                        addText(row, column, QString());
                        pendingString = sheet.cells().size() - 1;
                        if (!calculateOnLoad)
                            awaitingString = formula;
                        break;
                    case 1:
                        valid = quint8(d[8]) <= 1;
                        plainResult = true;
                        add(row, column, boolOrError(quint8(d[8]), false));
                        break;
                    case 2:
                        valid = isErrorCode(quint8(d[8]));
                        plainResult = true;
                        add(row, column, boolOrError(quint8(d[8]), true));
                        break;
                    case 3: // empty text
                        addText(row, column, QString());
                        if (!calculateOnLoad)
                            emptyText.push_back(formula);
                        break;
                    default:
                        valid = false;
                        addText(row, column, QString());
                    }
                }
                if (calculateOnLoad)
                    m_someMarkedUncalculated = true;
                if (calculateOnLoad || !valid)
                    untrusted.push_back(std::move(formula));
                else if (plainResult)
                    trusted.push_back(std::move(formula));
                break;
            }
            case recShrFmla:
            case recArray:
                // Tokens that FORMULA records of a range share, defined after the first of them.
                if (r.data.size() >= 6) {
                    const qsizetype at = r.type == recShrFmla ? 8 : 12;
                    SharedTokens shared;
                    shared.array = r.type == recArray;
                    if (r.data.size() >= at + 2)
                        shared.tokens =
                            r.data.sliced(at + 2, qMin<qsizetype>(readU16(d + at), r.data.size() - at - 2));
                    sharedTokens[{readU16(d), quint8(d[4])}] = std::move(shared);
                }
                break;
            case recString: {
                SegmentReader in(cursor.withContinues(r));
                QString result = readString(in);
                if (pendingString != SIZE_MAX)
                    sheet.set(pendingString, CellValue::fromText(std::move(result)));
                pendingString = SIZE_MAX;
                if (awaitingString)
                    trusted.push_back(std::move(*awaitingString));
                awaitingString.reset();
                break;
            }
            case recSaveRecalc:
                if (r.data.size() >= 2)
                    savedRecalculated = readU16(d) != 0;
                break;
            case recWsBool:
                dialogSheet = r.data.size() >= 1 && (quint8(d[0]) & 0x10);
                break;
            default: // BLANK and MULBLANK hold formatting only; the rest is not cell data
                break;
            }
        }
        if (dialogSheet)
            return false;
        stringMissing();
        // Saved without recalculating: the stored results may be stale.
        if (!savedRecalculated && !(untrusted.empty() && suspect.empty() && emptyText.empty() && trusted.empty()))
            m_someMarkedUncalculated = true;
        (savedRecalculated ? suspect : untrusted)
            .insert(savedRecalculated ? suspect.end() : untrusted.end(), emptyText.begin(), emptyText.end());
        for (FormulaCell& f : suspect)
            f.keepStoredResult = true;
        untrusted.insert(untrusted.end(), suspect.begin(), suspect.end());
        const int sheetIndex = m_book.worksheetCount(); // the caller adds it next
        const auto handOver = [&](const FormulaCell& f, std::vector<PendingBiffFormula>& to) {
            PendingBiffFormula pending{sheetIndex, f.row, f.column, f.tokens.toByteArray()};
            pending.keepStoredResult = f.keepStoredResult;
            pending.dateOrTime = f.dateOrTime;
            // A cell of a shared or array formula holds only the address of the definition.
            if (pending.tokens.size() >= 5 && quint8(pending.tokens[0]) == 0x01) {
                const auto it =
                    sharedTokens.find({readU16(pending.tokens.constData() + 1), quint8(pending.tokens[3])});
                pending.tokens = (it != sharedTokens.end() && !it->second.array)
                                     ? it->second.tokens.toByteArray()
                                     : QByteArray();
                pending.shared = true;
            }
            to.push_back(std::move(pending));
        };
        for (const FormulaCell& f : untrusted)
            handOver(f, m_formulas);
        for (const FormulaCell& f : trusted)
            handOver(f, m_trustedFormulas);
        sheet.finish();
        return true;
    }

    // The parsed tokens of a FORMULA record, as far as the record holds them.
    static QByteArrayView formulaTokens(QByteArrayView data)
    {
        if (data.size() < 22)
            return {};
        return data.sliced(22, qMin<qsizetype>(readU16(data.data() + 20), data.size() - 22));
    }

    static bool isErrorCode(quint8 code)
    {
        return code == 0x00 || code == 0x07 || code == 0x0F || code == 0x17 || code == 0x1D || code == 0x24 ||
               code == 0x2A;
    }

    // LABEL, RSTRING and STRING text: a unicode string in BIFF8, a byte string before.
    QString readString(SegmentReader& in)
    {
        if (m_biff8)
            return in.unicodeString();
        const quint16 length = in.u16();
        return m_decoder.decode(in.bytes(length));
    }

    QByteArray m_stream; // decrypted in place when the file is encrypted
    Workbook& m_book;
    bool m_biff8 = true;
    ByteStringDecoder m_decoder;
    std::vector<QString> m_sharedStrings;
    // By XF index, for every index a cell can give (so that a number cell costs no bounds
    // check): its format shows a date or a time. 0 past the XF records.
    std::vector<quint8> m_dateXf = std::vector<quint8>(0x10000, 0);
    quint64 m_sheetRecords = 0;

    // Tokens are views into the workbook stream, copied only for the formulas handed over.
    struct FormulaCell
    {
        int row;    // 1-based
        int column; // 1-based
        QByteArrayView tokens;
        bool keepStoredResult = false;
        bool dateOrTime = false; // its format shows a date or a time
    };
    struct SharedTokens
    {
        QByteArrayView tokens;
        bool array = false;
    };
    struct ExternSheet
    {
        quint16 book;
        qint16 first;
        qint16 last;
    };
    std::vector<bool> m_supBookIsSelf;
    std::vector<ExternSheet> m_externSheets;
    std::vector<PendingBiffFormula> m_formulas;
    // Formulas with a stored result that carries no mark against it.
    std::vector<PendingBiffFormula> m_trustedFormulas;
    bool m_someMarkedUncalculated = false; // "calculate on load", or a sheet saved without recalculating
    bool m_calculatingWriter = false;      // RECALCID present
};

namespace {

// A compound file without a workbook stream: say what it holds instead.
[[noreturn]] void throwOtherContainer(const CompoundFile& container)
{
    if (container.hasRootStream(QStringLiteral("EncryptedPackage")))
        throw Error(
            QStringLiteral("O arquivo é uma pasta de trabalho do Excel 2007 ou posterior (.xlsx) protegida "
                           "por senha: não pode ser lida sem a senha; abra-a no programa de planilhas, "
                           "retire a senha, salve-a e tente de novo"),
            ErrorKind::Encrypted);
    if (container.hasRootStream(QStringLiteral("WordDocument")))
        throwOtherFormat(
            QStringLiteral("O arquivo é um documento do Word, não uma pasta de trabalho do Excel"));
    if (container.hasRootStream(QStringLiteral("PowerPoint Document")))
        throwOtherFormat(
            QStringLiteral("O arquivo é uma apresentação do PowerPoint, não uma pasta de trabalho do Excel"));
    throwOtherFormat(QStringLiteral(
        "O arquivo é um documento do Office sem pasta de trabalho, não uma pasta de trabalho do Excel"));
}

} // namespace

Workbook XlsReader::read(QByteArray data)
{
    if (!startsWith(data, QByteArrayView(CompoundFile::signature, 8)))
        throwNotAWorkbook(data);
    const CompoundFile container(std::move(data));
    std::optional<QByteArray> stream = container.rootStream(QStringLiteral("Workbook"));
    if (!stream)
        stream = container.rootStream(QStringLiteral("Book"));
    if (!stream)
        throwOtherContainer(container);
    Workbook book;
    book.setFormat(WorkbookFormat::Xls);
    BiffReader(std::move(*stream), book).read();
    return book;
}

Workbook XlsReader::open(const QString& path)
{
    // Legacy workbooks are limited to 65536 x 256 cells; anything this large is not one.
    constexpr qint64 maxFileSize = qint64(1) << 30;
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("O arquivo \"%1\" não existe").arg(shown), ErrorKind::Io);
    if (info.isDir())
        throw Error(QStringLiteral("\"%1\" é uma pasta do sistema, não um arquivo de planilha").arg(shown),
                    ErrorKind::Io);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo \"%1\" não pode ser aberto: %2").arg(shown, file.errorString()),
                    ErrorKind::Io);
    // A pipe or a device gives no size (0): its bytes are counted as they come.
    const qint64 cap = file.size() > 0 ? maxFileSize : std::min(maxFileSize, limits::maxUnsizedFileBytes);
    const auto tooLarge = [&] {
        return Error(QStringLiteral("O arquivo \"%1\" é grande demais para ser uma pasta de trabalho do Excel 97-2003").arg(shown),
                     ErrorKind::TooLarge);
    };
    if (file.size() > cap)
        throw tooLarge();
    QByteArray data = readWholeFile(file, cap);
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("O arquivo \"%1\" não pode ser lido: %2").arg(shown, file.errorString()),
                    ErrorKind::Io);
    if (data.size() > cap)
        throw tooLarge();
    try {
        return read(std::move(data));
    } catch (const Error& e) {
        throw Error(QStringLiteral("Não foi possível ler \"%1\". %2").arg(shown, e.message()), e.kind());
    }
}

} // namespace varnel::sheet
