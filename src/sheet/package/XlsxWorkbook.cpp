// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/package/XlsxWorkbook.h"

#include "core/Errors.h"
#include "sheet/NumberFormat.h"
#include "sheet/ReadLimits.h"
#include "sheet/formula/Formula.h"
#include "sheet/package/PackageXml.h"
#include "sheet/package/SaxPart.h"
#include "sheet/package/SheetDataScanner.h"
#include "sheet/package/ZipPackage.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <future>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <system_error>

namespace varnel::sheet {

using package::XmlPart;

namespace {

struct Relationship
{
    QString type;   // the last segment of the type URI ("worksheet", "sharedStrings", ...)
    QString target; // a part name, without the leading '/'
};

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
QString relationshipsPartOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target taken relative to the part that holds it, or from the package
// root when it starts with '/' (openpyxl writes such absolute targets).
QString resolveTarget(const QString& sourcePart, QString target)
{
    target = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segments;
    if (!target.startsWith(u'/'))
        segments = sourcePart.left(sourcePart.lastIndexOf(u'/') + 1).split(u'/', Qt::SkipEmptyParts);
    for (const QString& segment : target.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..") {
            if (!segments.isEmpty())
                segments.removeLast();
        } else if (segment != u".") {
            segments.append(segment);
        }
    }
    return segments.join(u'/');
}

QHash<QString, Relationship> readRelationships(const ZipPackage& zip, const QString& sourcePart)
{
    QHash<QString, Relationship> relationships;
    const QString name = relationshipsPartOf(sourcePart);
    if (!zip.contains(name))
        return relationships;
    XmlPart part(zip, name);
    part.readRoot();
    while (part.nextChild()) {
        if (part.xml().name() == u"Relationship") {
            const auto attributes = part.xml().attributes();
            if (package::attribute(attributes, u"TargetMode") != u"External") {
                const QStringView type = package::attribute(attributes, u"Type");
                relationships.insert(
                    package::attribute(attributes, u"Id").toString(),
                    {type.mid(type.lastIndexOf(u'/') + 1).toString(),
                     resolveTarget(sourcePart, package::attribute(attributes, u"Target").toString())});
            }
        }
        part.skip();
    }
    return relationships;
}

// The content type the package declares for a part.
QString contentTypeOf(const ZipPackage& zip, const QString& partName)
{
    XmlPart part(zip, QStringLiteral("[Content_Types].xml"));
    part.readRoot();
    QString byExtension;
    const QString extension = partName.mid(partName.lastIndexOf(u'.') + 1);
    while (part.nextChild()) {
        const auto attributes = part.xml().attributes();
        if (part.xml().name() == u"Override" &&
            package::attribute(attributes, u"PartName")
                    .compare(QString(u'/' + partName), Qt::CaseInsensitive) == 0)
            return package::attribute(attributes, u"ContentType").toString();
        if (part.xml().name() == u"Default" &&
            package::attribute(attributes, u"Extension").compare(extension, Qt::CaseInsensitive) == 0)
            byExtension = package::attribute(attributes, u"ContentType").toString();
        part.skip();
    }
    return byExtension;
}

bool isTrue(QStringView value)
{
    return value == u"1" || value == u"true" || value == u"on";
}

bool isAscii(std::string_view text)
{
    unsigned char bits = 0;
    for (const char c : text)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80;
}

// OOXML escapes characters XML cannot hold as _xHHHH_ (and a literal "_x" as _x005F_x).
// Decodes them in place (the text never grows) and gives the new length. Callers look for
// "_x" first: most texts hold none.
qsizetype decodeEscapes(char16_t* text, qsizetype length)
{
    qsizetype out = 0;
    for (qsizetype i = 0; i < length; ++i) {
        if (text[i] == u'_' && i + 6 < length && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text + i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                text[out++] = char16_t(code);
                i += 6;
                continue;
            }
        }
        text[out++] = text[i];
    }
    return out;
}

void decodeEscapes(QString& text)
{
    if (text.contains(QStringLiteral("_x")))
        text.resize(decodeEscapes(reinterpret_cast<char16_t*>(text.data()), text.size()));
}

class XlsxParser
{
public:
    XlsxParser(const ZipPackage& zip, Workbook& book) : m_zip(zip), m_book(book) {}

    void read()
    {
        try {
            readParts();
        } catch (...) {
            // A fault of the shared strings comes first, as they are read first.
            awaitSharedStrings();
            throw;
        }
    }

private:
    void readParts()
    {
        const auto packageRelationships = readRelationships(m_zip, QString());
        QString mainPart;
        for (const Relationship& r : packageRelationships)
            if (r.type == u"officeDocument")
                mainPart = r.target;
        if (mainPart.isEmpty())
            throw Error(QStringLiteral("O pacote não indica o documento principal em _rels/.rels"));
        if (!m_zip.contains(mainPart))
            throw Error(QStringLiteral("Falta a parte %1").arg(mainPart));
        checkContentType(contentTypeOf(m_zip, mainPart));

        const auto relationships = readRelationships(m_zip, mainPart);
        for (const Relationship& r : relationships)
            if (r.type == u"sharedStrings" && m_zip.contains(r.target))
                readSharedStrings(r.target);
        for (const Relationship& r : relationships)
            if (r.type == u"styles" && m_zip.contains(r.target))
                readStyles(r.target);

        std::vector<SheetEntry> sheets;
        {
            XmlPart part(m_zip, mainPart);
            part.readRoot();
            while (part.nextChild()) {
                const QStringView element = part.xml().name();
                if (element == u"workbookPr") {
                    m_book.setUses1904Dates(isTrue(package::attribute(part.xml().attributes(), u"date1904")));
                } else if (element == u"calcPr") {
                    m_fullCalcOnLoad = isTrue(package::attribute(part.xml().attributes(), u"fullCalcOnLoad"));
                } else if (element == u"sheets") {
                    while (part.nextChild()) {
                        if (part.xml().name() == u"sheet") {
                            const auto attributes = part.xml().attributes();
                            const auto r =
                                relationships.find(package::attribute(attributes, u"id").toString());
                            // Chart, dialog and macro sheets are not worksheets.
                            if (r != relationships.end() && r->type == u"worksheet")
                                sheets.push_back(checkedSheet(
                                    sheets, package::attribute(attributes, u"name").toString(), r->target));
                            else if (r == relationships.end())
                                part.fail(QStringLiteral("a sheet refers to a relationship that %1 lacks")
                                              .arg(relationshipsPartOf(mainPart)));
                        }
                        part.skip();
                    }
                    continue;
                }
                part.skip();
            }
        }
        if (sheets.empty())
            throw Error(QStringLiteral("A pasta de trabalho não tem nenhuma planilha"));
        for (const SheetEntry& entry : sheets) {
            Worksheet sheet(entry.name);
            readWorksheet(entry.part, sheet, m_book.worksheetCount());
            sheet.finish();
            m_book.addWorksheet(std::move(sheet));
        }
        // A formula stored without its result marks the workbook as not calculated: the
        // results that are there may be stale as well, so every formula is computed.
        if (m_someUncalculated)
            m_formulas.insert(m_formulas.end(), std::make_move_iterator(m_trustedFormulas.begin()),
                              std::make_move_iterator(m_trustedFormulas.end()));
        m_trustedFormulas.clear();
        computeFormulas(m_book, m_formulas);
    }

    struct SheetEntry
    {
        QString name;
        QString part;
    };

    // A worksheet entry of the workbook, refused past the limits or when it reads a part
    // another entry reads: each part would be read again for every entry naming it.
    SheetEntry checkedSheet(const std::vector<SheetEntry>& sheets, QString name, QString part)
    {
        if (sheets.size() >= size_t(limits::maxWorksheets))
            throw Error(QStringLiteral("A pasta de trabalho tem mais de %1 planilhas, mais do que o programa "
                                       "pode ler.")
                            .arg(limits::countText(limits::maxWorksheets)),
                        ErrorKind::TooLarge);
        if (name.size() > limits::maxSheetName)
            throw Error(QStringLiteral("O nome da planilha nº %1 tem mais de %2 caracteres.")
                            .arg(sheets.size() + 1)
                            .arg(limits::countText(limits::maxSheetName)),
                        ErrorKind::TooLarge);
        const QString key = part.toCaseFolded();
        if (m_sheetParts.contains(key)) {
            const auto other = std::find_if(sheets.begin(), sheets.end(), [&](const SheetEntry& e) {
                return e.part.compare(part, Qt::CaseInsensitive) == 0;
            });
            throw Error(QStringLiteral("As planilhas \"%1\" e \"%2\" apontam para a mesma parte %3; o "
                                       "arquivo está danificado.")
                            .arg(other->name, name, part),
                        ErrorKind::Damaged);
        }
        m_sheetParts.insert(key);
        return {std::move(name), std::move(part)};
    }

    static void checkContentType(const QString& type)
    {
        if (type.endsWith(QStringLiteral(".main+xml")) &&
            (type.contains(QStringLiteral("spreadsheetml")) ||
             type.contains(QStringLiteral("ms-excel.sheet")) ||
             type.contains(QStringLiteral("ms-excel.template"))))
            return;
        if (type.contains(QStringLiteral("ms-excel.sheet.binary")))
            throw Error(QStringLiteral(
                "O arquivo é uma pasta de trabalho binária do Excel (.xlsb), que não pode ser lida; "
                "salve-a como \"Pasta de Trabalho do Excel (.xlsx)\" e tente de novo"));
        throw Error(
            QStringLiteral("O arquivo é um documento do Office sem pasta de trabalho (talvez do Word ou "
                           "do PowerPoint), não uma pasta de trabalho do Excel"));
    }

    // <si> items: one <t>, or runs <r><t/></r>; phonetic runs (<rPh>) left out.
    class SharedStringsHandler final : public package::SaxHandler
    {
    public:
        SharedStringsHandler(TextTable& strings, package::SaxPart& part, QString partName)
            : m_strings(strings), m_part(part), m_partName(std::move(partName))
        {
        }
        void startElement(std::string_view name, const package::XmlAttributes& attributes) override
        {
            if (name == "sst") {
                // Hints only, each bounded by the part's recorded size (itself bounded by
                // the compressed bytes present): no more texts than it holds "<si/>"
                // elements, no more characters than its bytes. What is reserved is address
                // space until the strings come, so a file that claims more costs nothing.
                const quint64 recorded = quint64(std::max<qint64>(m_part.recordedSize(), 0));
                quint64 texts = 0;
                if (const auto count = attributes.find("uniqueCount"))
                    std::from_chars(count->data(), count->data() + count->size(), texts);
                texts = std::min({texts, recorded / 5, quint64(limits::maxSharedStrings)});
                const quint64 characters = std::min(recorded, quint64(limits::maxReservedSharedCharacters));
                m_strings.reserve(size_t(texts), size_t(characters));
            } else if (name == "si") {
                m_text.clear();
                if (qint64(m_strings.size()) >= limits::maxSharedStrings)
                    return refuse(QStringLiteral("A tabela de textos compartilhados (%1) tem mais de %2 textos, "
                                                 "mais do que o programa pode ler.")
                                      .arg(m_partName, limits::countText(limits::maxSharedStrings)));
            } else if (name == "rPh") {
                ++m_phonetic;
            } else if (name == "t" && m_phonetic == 0) {
                m_inText = true;
            }
        }
        void endElement(std::string_view name) override
        {
            if (name == "t") {
                m_inText = false;
            } else if (name == "rPh") {
                --m_phonetic;
            } else if (name == "si" && !m_refused) {
                // Straight into the table: UTF-8 never takes more UTF-16 units than bytes.
                // Most texts are ASCII, which widens as it is, without the decoder's setup.
                char16_t* const start = m_strings.prepare(m_text.size());
                qsizetype length = qsizetype(m_text.size());
                if (isAscii(m_text)) {
                    std::copy(m_text.begin(), m_text.end(), start);
                } else {
                    const QChar* const end =
                        m_decoder.appendToBuffer(reinterpret_cast<QChar*>(start), m_text);
                    length = end - reinterpret_cast<const QChar*>(start);
                }
                // ASCII bytes stand for themselves in UTF-8: no "_x" here, none in the text.
                if (m_text.find("_x") != std::string::npos)
                    length = decodeEscapes(start, length);
                if (length > limits::maxCellText)
                    return tooLong();
                m_strings.commit(std::size_t(length));
            }
        }
        void characters(std::string_view text) override
        {
            if (!m_inText || m_refused)
                return;
            if (qsizetype(m_text.size() + text.size()) > limits::maxCellTextBytes)
                return tooLong();
            m_text.append(text);
        }

    private:
        void refuse(const QString& message)
        {
            m_refused = true;
            m_part.refuse(message, ErrorKind::TooLarge);
        }
        // The cells refer to it by its index, counted from 0.
        void tooLong()
        {
            refuse(QStringLiteral("O texto compartilhado de índice %1 (%2) tem mais de %3 caracteres.")
                       .arg(m_strings.size())
                       .arg(m_partName, limits::countText(limits::maxCellText)));
        }

        TextTable& m_strings;
        // As QString::fromUtf8 reads: each text on its own, a leading byte order mark kept.
        QStringDecoder m_decoder{QStringDecoder::Utf8,
                                 QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
        package::SaxPart& m_part;
        QString m_partName;
        bool m_refused = false;
        std::string m_text;
        int m_phonetic = 0;
        bool m_inText = false;
    };

    // On a thread of its own, with a package of its own over the same bytes (libzip's
    // archives are not shared between threads): the first worksheet is read meanwhile.
    void readSharedStrings(const QString& name)
    {
        awaitSharedStrings();
        package::prepareXmlParsing();
        auto read = [bytes = m_zip.bytes(), name] {
            const ZipPackage zip(bytes);
            package::SaxPart part(zip, name);
            auto strings = std::make_shared<TextTable>();
            SharedStringsHandler handler(*strings, part, name);
            part.parse(handler);
            return std::shared_ptr<const TextTable>(std::move(strings));
        };
        try {
            m_pendingSharedStrings = std::async(std::launch::async, read);
        } catch (const std::system_error&) {
            m_sharedStrings = read(); // no thread to be had: here and now
        }
    }

    // Which cell formats (cellXfs, by the index a cell's s attribute gives) show dates or
    // times: their numFmtId is a built-in date or time format, or one of numFmts whose code
    // is. No value depends on the styles, so a part that cannot be read marks no cell
    // rather than refuse a workbook that reads without it.
    void readStyles(const QString& name)
    {
        std::vector<int> formatOfStyle;
        QHash<int, bool> definedFormats; // numFmtId -> its code shows a date or a time
        // -1 for an id that is not a number.
        const auto formatId = [](const QXmlStreamAttributes& attributes, int absent) {
            const QStringView text = package::attribute(attributes, u"numFmtId");
            if (text.isNull())
                return absent;
            bool ok = false;
            const int id = text.toInt(&ok);
            return ok ? id : -1;
        };
        try {
            XmlPart part(m_zip, name);
            part.readRoot();
            while (part.nextChild()) {
                const QStringView element = part.xml().name();
                if (element != u"numFmts" && element != u"cellXfs") {
                    part.skip();
                    continue;
                }
                const bool formats = element == u"numFmts";
                while (part.nextChild()) {
                    const auto attributes = part.xml().attributes();
                    if (formats && part.xml().name() == u"numFmt") {
                        if (const int id = formatId(attributes, -1); id >= 0)
                            definedFormats.insert(
                                id, isDateTimeFormatCode(package::attribute(attributes, u"formatCode")));
                    } else if (!formats && part.xml().name() == u"xf") {
                        formatOfStyle.push_back(formatId(attributes, 0)); // General without one
                    }
                    part.skip();
                }
            }
        } catch (const Error&) {
            return;
        }
        std::vector<quint8> dateStyles(formatOfStyle.size(), 0);
        bool any = false;
        for (std::size_t i = 0; i < formatOfStyle.size(); ++i) {
            const auto defined = definedFormats.constFind(formatOfStyle[i]);
            dateStyles[i] = defined != definedFormats.cend() ? *defined : isBuiltInDateTimeFormat(formatOfStyle[i]);
            any = any || dateStyles[i];
        }
        // Left empty when no style shows a date, the common case of a sheet of measures: the
        // cells' s then need not be read at all.
        if (any)
            m_dateStyles = std::move(dateStyles);
    }

    bool isDateStyle(quint32 style) const { return style < m_dateStyles.size() && m_dateStyles[style]; }

    // The table once read, or the error that stopped its reading.
    void awaitSharedStrings()
    {
        if (m_pendingSharedStrings.valid())
            m_sharedStrings = m_pendingSharedStrings.get();
    }

    // Whether a cell may refer to this index: until the table is read, any index it can
    // hold, the largest seen kept for a check once it is.
    bool sharedStringMayExist(std::size_t index)
    {
        if (!m_pendingSharedStrings.valid())
            return index < m_sharedStrings->size();
        m_largestSharedIndex = std::max(m_largestSharedIndex, index);
        return index < std::size_t(limits::maxSharedStrings);
    }

    // Element names against the few a sheet's handler knows: inline, where a call to
    // string_view's compare would cost more than the comparison.
    static bool is(std::string_view name, std::string_view known)
    {
        return name.size() == known.size() && std::memcmp(name.data(), known.data(), known.size()) == 0;
    }

    // <sheetData><row r><c r t><v/><f/><is/></c></row></sheetData>, as events.
    class SheetHandler final : public package::SaxHandler
    {
    public:
        SheetHandler(XlsxParser& parser, package::SaxPart& part, Worksheet& sheet, int sheetIndex)
            : m_parser(parser), m_part(part), m_sheet(sheet), m_sheetIndex(sheetIndex),
              m_marksDates(!parser.m_dateStyles.empty())
        {
        }

        void startElement(std::string_view name, const package::XmlAttributes& attributes) override
        {
            if (m_failed)
                return;
            if (!m_inCell) {
                if (is(name, "sheetData")) {
                    m_inSheetData = true;
                } else if (m_inSheetData && is(name, "row")) {
                    if (const auto r = attributes.find("r")) {
                        int row = 0;
                        const char* rEnd = r->data() + r->size();
                        const auto [end, ec] = std::from_chars(r->data(), rEnd, row);
                        if (ec != std::errc() || end != rEnd || row < 1 || row > 1048576)
                            return fail(QStringLiteral("a row number is out of range"));
                        m_row = row;
                    } else if (++m_row > 1048576) {
                        return fail(QStringLiteral("a row number is out of range"));
                    }
                    m_column = 0;
                } else if (m_inSheetData && is(name, "c")) {
                    startCell(attributes);
                }
                return;
            }
            if (is(name, "v")) {
                m_capture = &m_value;
                m_value.clear();
                m_hasValue = true;
            } else if (is(name, "f")) {
                m_capture = &m_formula;
                m_formula.clear();
                m_hasFormula = true;
            } else if (is(name, "is")) {
                m_inInline = true;
                m_hasInline = true;
            } else if (is(name, "rPh")) {
                ++m_phonetic;
            } else if (m_inInline && is(name, "t") && m_phonetic == 0) {
                m_capture = &m_inline;
            }
        }

        void endElement(std::string_view name) override
        {
            if (m_failed)
                return;
            if (is(name, "sheetData")) {
                m_inSheetData = false;
            } else if (!m_inCell) {
                return;
            } else if (is(name, "c")) {
                m_inCell = false;
                finishCell();
            } else if (is(name, "v") || is(name, "f") || is(name, "t")) {
                m_capture = nullptr;
            } else if (is(name, "is")) {
                m_inInline = false;
            } else if (is(name, "rPh")) {
                --m_phonetic;
            }
        }

        void valueCell(const package::XmlAttributes& attributes, std::string_view value) override
        {
            if (m_failed || m_inCell || !m_inSheetData)
                return SaxHandler::valueCell(attributes, value); // not a cell of the sheet's own
            startCell(attributes);
            if (m_failed)
                return;
            m_hasValue = true;
            if (qsizetype(value.size()) > limits::maxCellTextBytes)
                return tooLong(m_cellRow, m_column);
            m_value.assign(value);
            m_inCell = false;
            finishCell();
        }

        void characters(std::string_view text) override
        {
            if (!m_capture)
                return;
            if (qsizetype(m_capture->size() + text.size()) > limits::maxCellTextBytes)
                return tooLong(m_cellRow, m_column);
            m_capture->append(text);
        }

    private:
        void fail(const QString& detail)
        {
            m_failed = true;
            m_part.fail(detail);
        }

        void tooLong(int row, int column)
        {
            m_failed = true;
            m_capture = nullptr;
            m_part.refuse(limits::cellTextTooLong(m_sheet.name(), row, column), ErrorKind::TooLarge);
        }

        void storeText(int row, int column, QString text)
        {
            if (text.size() > limits::maxCellText)
                return tooLong(row, column);
            store(row, column, CellValue::fromText(std::move(text)));
        }

        void startCell(const package::XmlAttributes& attributes)
        {
            m_inCell = true;
            m_hasValue = m_hasFormula = m_hasInline = m_inInline = false;
            m_inline.clear();
            m_phonetic = 0;
            m_kind = 'n';
            m_style = 0;
            m_cellRow = m_row;
            bool positioned = false;
            for (int i = 0; i < attributes.size(); ++i) {
                if (attributes.isPrefixed(i))
                    continue; // r, s and t are unprefixed; a prefixed one is another's
                if (attributes.isNamed(i, "r")) {
                    const std::string_view value = attributes.value(i);
                    if (!package::parseCellReference(value, m_cellRow, m_column))
                        return fail(QStringLiteral("\"%1\" is not a cell reference within the sheet")
                                        .arg(limits::quotedPrefix(value, 20)));
                    positioned = true;
                } else if (attributes.isNamed(i, "t") && !attributes.value(i).empty()) {
                    const std::string_view t = attributes.value(i);
                    m_kind = t == "inlineStr" ? 'i' : t == "str" ? 'f' : t[0];
                } else if (m_marksDates && attributes.isNamed(i, "s")) {
                    // The style only marks dates: one that is no index marks nothing.
                    const std::string_view s = attributes.value(i);
                    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), m_style);
                    if (ec != std::errc() || end != s.data() + s.size())
                        m_style = noStyle;
                }
            }
            if (!positioned && ++m_column > 16384)
                fail(QStringLiteral("a row has more than 16384 cells"));
        }

        // The start of the value, for a message: not the whole value converted first.
        QString shownValue() const
        {
            QString text = limits::quotedPrefix(m_value, 7 * 40);
            decodeEscapes(text);
            return text.left(40);
        }

        QString cellText(const std::string& utf8) const
        {
            QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            decodeEscapes(text);
            return text;
        }

        void finishCell()
        {
            const int row = m_cellRow, column = m_column;
            if (m_hasFormula &&
                (m_parser.m_fullCalcOnLoad || !m_hasValue || (m_value.empty() && m_kind != 'f'))) {
                CellValue pending;
                pending.kind = CellValue::Kind::Uncalculated;
                store(row, column, std::move(pending));
                m_parser.m_formulas.push_back({m_sheetIndex, row, column, FormulaSyntax::Ooxml,
                                               QString::fromUtf8(m_formula), false, dateOrTime()});
                if (!m_hasValue || m_value.empty())
                    m_parser.m_someUncalculated = true;
                return;
            }
            if (m_hasFormula)
                m_parser.m_trustedFormulas.push_back({m_sheetIndex, row, column, FormulaSyntax::Ooxml,
                                                      QString::fromUtf8(m_formula), false, dateOrTime()});
            if (m_kind == 'i') {
                if (m_hasInline)
                    storeText(row, column, cellText(m_inline));
                return;
            }
            if (m_kind == 'f') {
                if (m_hasValue)
                    storeText(row, column, cellText(m_value));
                return;
            }
            if (!m_hasValue || m_value.empty())
                return; // a blank cell that only carries formatting
            switch (m_kind) {
            case 'n': {
                const auto number = package::parseXmlNumber(m_value);
                if (!number)
                    return fail(QStringLiteral("the cell %1 holds \"%2\", which is not a number")
                                    .arg(reference(row, column), shownValue()));
                if (reserveCell())
                    m_sheet.addNumber(row, column, *number, m_marksDates && dateOrTime());
                return;
            }
            case 's': {
                size_t index = 0;
                const char* begin = m_value.data();
                const char* end = begin + m_value.size();
                const auto [stop, ec] = std::from_chars(begin, end, index);
                if (ec != std::errc() || stop != end || !m_parser.sharedStringMayExist(index))
                    return fail(QStringLiteral("the cell %1 refers to a missing shared string")
                                    .arg(reference(row, column)));
                if (reserveCell())
                    m_sheet.addSharedText(row, column, quint32(index));
                return;
            }
            case 'b':
                return store(row, column, CellValue::fromBoolean(m_value == "1" || m_value == "true"));
            case 'e': {
                const auto code = package::errorCodeFromText(cellText(m_value));
                if (!code)
                    return fail(QStringLiteral("the cell %1 holds an unknown error value")
                                    .arg(reference(row, column)));
                return store(row, column, CellValue::fromError(*code));
            }
            case 'd': {
                const auto serial =
                    package::serialFromIsoDate(cellText(m_value), m_parser.m_book.uses1904Dates());
                if (!serial)
                    return fail(QStringLiteral("the cell %1 holds \"%2\", which is not a date")
                                    .arg(reference(row, column), shownValue()));
                return store(row, column, CellValue::fromNumber(*serial, true));
            }
            default:
                fail(QStringLiteral("the cell %1 has an unknown type").arg(reference(row, column)));
            }
        }

        // A date by its format, or by its type (an ISO date, t="d").
        bool dateOrTime() const { return m_kind == 'd' || m_parser.isDateStyle(m_style); }

        // False, and the read refused, past the cap on stored cells.
        bool reserveCell()
        {
            if (++m_parser.m_storedCells <= package::maxStoredCells)
                return true;
            m_failed = true;
            m_part.refuse(QStringLiteral("A pasta de trabalho tem mais de %1 células com valor, demais para "
                                         "serem lidas")
                              .arg(package::maxStoredCells));
            return false;
        }

        void store(int row, int column, const CellValue& value)
        {
            if (reserveCell())
                m_sheet.add(row, column, value);
        }

        XlsxParser& m_parser;
        package::SaxPart& m_part;
        Worksheet& m_sheet;
        int m_sheetIndex;
        const bool m_marksDates; // some style shows a date or a time: the cells' s is read
        bool m_failed = false;
        bool m_inSheetData = false;
        bool m_inCell = false;
        bool m_inInline = false;
        bool m_hasValue = false, m_hasFormula = false, m_hasInline = false;
        int m_phonetic = 0;
        char m_kind = 'n';
        static constexpr quint32 noStyle = 0xFFFFFFFF;
        quint32 m_style = 0; // the cell's s: its index in cellXfs
        int m_row = 0, m_column = 0, m_cellRow = 0;
        std::string m_value, m_formula, m_inline;
        std::string* m_capture = nullptr;
    };

    // The cells through the scanner, and only where it hands over, everything again
    // through libxml2 from a clean start.
    void readWorksheet(const QString& name, Worksheet& sheet, int sheetIndex)
    {
        const std::size_t formulas = m_formulas.size();
        const std::size_t trustedFormulas = m_trustedFormulas.size();
        const bool someUncalculated = m_someUncalculated;
        const qint64 storedCells = m_storedCells;
        const bool tableRead = !m_pendingSharedStrings.valid();
        bool scanned = false;
        {
            package::SaxPart part(m_zip, name);
            // LibreOffice writes about 70 bytes of XML a cell, others less; a hint, capped, not a promise.
            sheet.reserve(size_t(std::min<qint64>(part.recordedSize() / 64, qint64(1) << 22)));
            SheetHandler handler(*this, part, sheet, sheetIndex);
            scanned = package::scanWorksheet(part, handler);
        }
        awaitSharedStrings();
        sheet.useSharedTexts(m_sharedStrings);
        // A cell that refers past the table is refused as the cell's own fault: by the
        // reading again, now that the table is known.
        if (scanned && (tableRead || m_largestSharedIndex < m_sharedStrings->size()))
            return;
        m_formulas.erase(m_formulas.begin() + std::ptrdiff_t(formulas), m_formulas.end());
        m_trustedFormulas.erase(m_trustedFormulas.begin() + std::ptrdiff_t(trustedFormulas), m_trustedFormulas.end());
        m_someUncalculated = someUncalculated;
        m_storedCells = storedCells;
        sheet = Worksheet(sheet.name());
        sheet.useSharedTexts(m_sharedStrings);
        package::SaxPart part(m_zip, name);
        SheetHandler handler(*this, part, sheet, sheetIndex);
        part.parse(handler);
    }

    static QString reference(int row, int column)
    {
        QString letters;
        for (int c = column; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(row);
    }

    const ZipPackage& m_zip;
    Workbook& m_book;
    bool m_fullCalcOnLoad = false;
    // Given to every worksheet, whose cells keep an index into it.
    std::shared_ptr<const TextTable> m_sharedStrings = std::make_shared<const TextTable>();
    std::future<std::shared_ptr<const TextTable>> m_pendingSharedStrings;
    std::size_t m_largestSharedIndex = 0; // referred to while the table was being read
    std::vector<quint8> m_dateStyles;     // by cellXfs index: shows a date or a time; empty if none does
    QSet<QString> m_sheetParts; // the worksheet parts named so far, case-folded
    std::vector<PendingFormula> m_formulas;
    std::vector<PendingFormula> m_trustedFormulas; // with a stored result and no mark against it
    bool m_someUncalculated = false;
    qint64 m_storedCells = 0;
};

} // namespace

Workbook XlsxReader::read(const ZipPackage& zip)
{
    Workbook book;
    book.setFormat(WorkbookFormat::Xlsx);
    XlsxParser(zip, book).read();
    return book;
}

Workbook XlsxReader::read(QByteArray data)
{
    const ZipPackage zip(std::move(data));
    return read(zip);
}

} // namespace varnel::sheet
