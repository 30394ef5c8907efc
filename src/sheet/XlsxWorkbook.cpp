/*
 * Turns an Office Open XML package into the neutral Workbook. Relationships lead from the package
 * to the main part, and from there to the shared strings and the worksheets, whose cells are then
 * read one by one. The order matters: shared strings and workbook settings must be known before
 * cells are read, because cells refer to the strings by index and dates depend on the date system.
 * Formulas without a usable cached result are collected on the way and computed once all the
 * worksheets are in the book.
 */
#include "sheet/XlsxWorkbook.h"

#include "core/Errors.h"
#include "sheet/Formula.h"
#include "sheet/PackageXml.h"
#include "sheet/ZipPackage.h"

#include <QHash>
#include <QUrl>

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
    // Without a slash lastIndexOf gives -1, so the folder is empty and the whole name goes after
    // "_rels/"; this is what makes the empty package name work.
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) + QStringLiteral(".rels");
}

// A relationship target taken relative to the part that holds it, or from the package
// root when it starts with '/' (openpyxl writes such absolute targets).
QString resolveTarget(const QString& sourcePart, QString target)
{
    // Decoded before splitting, so that "my%20sheet.xml" matches a part whose name holds a space.
    target = QUrl::fromPercentEncoding(target.toUtf8());
    QStringList segments;
    // The base is the folder of the source part: from "xl/workbook.xml", "worksheets/sheet1.xml"
    // gives "xl/worksheets/sheet1.xml" and "../a.xml" gives "a.xml".
    if (!target.startsWith(u'/'))
        segments = sourcePart.left(sourcePart.lastIndexOf(u'/') + 1).split(u'/', Qt::SkipEmptyParts);
    for (const QString& segment : target.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == u"..") {
            // A ".." at the package root is dropped, so the result cannot climb above it.
            if (!segments.isEmpty())
                segments.removeLast();
        } else if (segment != u".") {
            segments.append(segment);
        }
    }
    return segments.join(u'/');
}

// The relationships of a part by Id, with targets already resolved to part names. External targets
// are left out because they name no part of the package. A part without a relationships part gives
// an empty hash, which is no error here; the caller decides whether it can go on.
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
                // Keeping only the last segment of the type lets the transitional and strict URIs,
                // which differ in their prefix, compare equal. A repeated Id replaces the earlier
                // entry.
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
    // An Override for the exact part wins over a Default for its extension wherever either stands,
    // so a Default is only remembered while the search goes on. With neither, the result is empty.
    XmlPart part(zip, QStringLiteral("[Content_Types].xml"));
    part.readRoot();
    QString byExtension;
    const QString extension = partName.mid(partName.lastIndexOf(u'.') + 1);
    while (part.nextChild()) {
        const auto attributes = part.xml().attributes();
        // PartName is written with a leading '/', which part names here lack: "xl/workbook.xml" is
        // compared as "/xl/workbook.xml".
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

// A missing attribute counts as false, like any other spelling.
bool isTrue(QStringView value)
{
    return value == u"1" || value == u"true" || value == u"on";
}

// OOXML escapes characters XML cannot hold as _xHHHH_ (and a literal "_x" as _x005F_x).
void decodeEscapes(QString& text)
{
    if (!text.contains(QStringLiteral("_x")))
        return;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The whole seven-character sequence must fit, so its closing '_' at i + 6 has to be
        // inside the text. Anything that does not match is copied as it stands.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                // Together with the loop's own step this passes the closing '_'. The output is not
                // scanned again: "_x005F_x000D_" gives '_' and then the plain "x000D_", so the
                // literal "_x000D_" survives.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    text = std::move(out);
}

// Reads one package into one book. It holds references to both, so they must outlive it, and it
// gathers the shared strings, pending formulas and cell count across all worksheets.
class XlsxParser
{
public:
    XlsxParser(const ZipPackage& zip, Workbook& book) : m_zip(zip), m_book(book) {}

    void read()
    {
        const auto packageRelationships = readRelationships(m_zip, QString());
        QString mainPart;
        for (const Relationship& r : packageRelationships)
            if (r.type == u"officeDocument")
                mainPart = r.target;
        if (mainPart.isEmpty())
            throw Error(QStringLiteral("The package names no main document in _rels/.rels"));
        if (!m_zip.contains(mainPart))
            throw Error(QStringLiteral("The part %1 is missing").arg(mainPart));
        // Checked before the main part is parsed, so that a Word or .xlsb file gets a message
        // about its kind rather than a parse error.
        checkContentType(contentTypeOf(m_zip, mainPart));

        const auto relationships = readRelationships(m_zip, mainPart);
        // The shared strings part is optional; without it, a cell that refers to a shared string
        // fails in readCell().
        for (const Relationship& r : relationships)
            if (r.type == u"sharedStrings" && m_zip.contains(r.target))
                readSharedStrings(r.target);

        struct SheetEntry
        {
            QString name;
            QString part;
        };
        // Worksheets are only listed here and read after the main part is finished: calcPr
        // normally follows the sheets element, and its setting must be known before the first
        // formula cell.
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
                            // A relationship of another type skips the sheet, so a chart sheet
                            // between two worksheets leaves them with indexes 0 and 1. An Id that
                            // is not found is treated as damage; that includes external targets,
                            // which readRelationships() drops.
                            const auto r =
                                relationships.find(package::attribute(attributes, u"id").toString());
                            // Chart, dialog and macro sheets are not worksheets.
                            if (r != relationships.end() && r->type == u"worksheet")
                                sheets.push_back(
                                    {package::attribute(attributes, u"name").toString(), r->target});
                            else if (r == relationships.end())
                                part.fail(QStringLiteral("a sheet refers to a relationship that %1 lacks")
                                              .arg(relationshipsPartOf(mainPart)));
                        }
                        part.skip();
                    }
                    // The inner loop has already consumed the sheets element, so the skip() below
                    // must not run for it.
                    continue;
                }
                part.skip();
            }
        }
        // Also reached when the workbook holds nothing but chart, dialog or macro sheets.
        if (sheets.empty())
            throw Error(QStringLiteral("The workbook has no worksheet"));
        for (const SheetEntry& entry : sheets) {
            Worksheet sheet(entry.name);
            // The count before the sheet is added is the index it is about to get, 0 for the
            // first; pending formulas keep it to find their sheet again.
            readWorksheet(entry.part, sheet, m_book.worksheetCount());
            sheet.finish();
            m_book.addWorksheet(std::move(sheet));
        }
        // Runs last because a formula may refer to a worksheet that comes after its own.
        computeFormulas(m_book, m_formulas);
    }

private:
    static void checkContentType(const QString& type)
    {
        // Accepts plain, macro-enabled and template workbooks. The binary type also contains
        // "ms-excel.sheet" but does not end in ".main+xml", so it falls through to its own
        // message; an empty type ends at the last one.
        if (type.endsWith(QStringLiteral(".main+xml")) &&
            (type.contains(QStringLiteral("spreadsheetml")) ||
             type.contains(QStringLiteral("ms-excel.sheet")) ||
             type.contains(QStringLiteral("ms-excel.template"))))
            return;
        if (type.contains(QStringLiteral("ms-excel.sheet.binary")))
            throw Error(QStringLiteral("The file is an Excel binary workbook (.xlsb), which cannot be read; "
                                       "save it as \"Excel Workbook (.xlsx)\" and try again"));
        throw Error(QStringLiteral("The file is an Office document without a workbook (perhaps a Word or "
                                   "PowerPoint file), not an Excel workbook"));
    }

    void readSharedStrings(const QString& name)
    {
        XmlPart part(m_zip, name);
        part.readRoot();
        QString text;
        while (part.nextChild()) {
            if (part.xml().name() == u"si") {
                // readRichText() appends, so the text must be emptied first or each string would
                // begin with the one before it.
                text.resize(0);
                readRichText(part, text);
                decodeEscapes(text);
                // An empty item is stored too, since cells refer to strings by position and a gap
                // would shift all later indexes.
                m_sharedStrings.push_back(QString(text));
            } else {
                part.skip();
            }
        }
    }

    // The texts of an <si> or <is>: one <t>, or runs <r><t/></r>; phonetic runs left out.
    static void readRichText(XmlPart& part, QString& into)
    {
        QString piece;
        while (part.nextChild()) {
            const QStringView element = part.xml().name();
            if (element == u"t") {
                part.readText(piece);
                into += piece;
            } else if (element == u"r") {
                while (part.nextChild()) {
                    if (part.xml().name() == u"t") {
                        part.readText(piece);
                        into += piece;
                    } else {
                        part.skip();
                    }
                }
            } else {
                // Phonetic runs hold a <t> of their own; skipping the whole element keeps their
                // reading aid out of the cell's text.
                part.skip();
            }
        }
    }

    void readWorksheet(const QString& name, Worksheet& sheet, int sheetIndex)
    {
        XmlPart part(m_zip, name);
        part.readRoot();
        while (part.nextChild()) {
            if (part.xml().name() != u"sheetData") {
                part.skip();
                continue;
            }
            // A row without a number follows the one before it: after row 5 comes 6, and a first
            // row without one is 1.
            int row = 0;
            while (part.nextChild()) {
                if (part.xml().name() != u"row") {
                    part.skip();
                    continue;
                }
                const QStringView r = package::attribute(part.xml().attributes(), u"r");
                if (r.isNull()) {
                    ++row;
                } else {
                    bool ok = false;
                    row = r.toInt(&ok);
                    if (!ok || row < 1 || row > 1048576)
                        part.fail(QStringLiteral("a row number is out of range"));
                }
                // Catches the counted case, where a row without a number follows row 1048576.
                if (row > 1048576)
                    part.fail(QStringLiteral("a row number is out of range"));
                readRow(part, sheet, sheetIndex, row);
            }
        }
    }

    void readRow(XmlPart& part, Worksheet& sheet, int sheetIndex, int row)
    {
        QXmlStreamReader& xml = part.xml();
        // The column carries over from cell to cell, so a cell without a reference after C1 lands
        // in column 4.
        int column = 0;
        while (part.nextChild()) {
            if (xml.name() != u"c") {
                part.skip();
                continue;
            }
            char16_t kind = u'n';
            // Reset for each cell: a cell's own reference may replace the row number, but only for
            // that cell.
            int cellRow = row;
            bool positioned = false;
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const auto& a : attributes) {
                if (a.name() == u"r") {
                    if (!package::parseCellReference(a.value(), cellRow, column))
                        part.fail(QStringLiteral("\"%1\" is not a cell reference within the sheet")
                                      .arg(a.value().left(20)));
                    positioned = true;
                } else if (a.name() == u"t" && !a.value().isEmpty()) {
                    // "s" (shared string), "str" and "inlineStr" need distinct codes, so the last
                    // two become 'f' and 'i'; other types are told by their first letter. Without
                    // a type the cell is a number.
                    kind = a.value() == u"inlineStr" ? u'i'
                           : a.value() == u"str"     ? u'f'
                                                     : a.value()[0].unicode();
                }
            }
            // Only cells without a reference advance the column here; parseCellReference() has
            // already set it for the others.
            if (!positioned && ++column > 16384)
                part.fail(QStringLiteral("a row has more than 16384 cells"));
            readCell(part, sheet, sheetIndex, cellRow, column, kind);
        }
    }

    void readCell(XmlPart& part, Worksheet& sheet, int sheetIndex, int row, int column, char16_t kind)
    {
        // m_value and m_inline are reused between cells and may still hold an earlier cell's text,
        // so they count only when these flags are set.
        bool hasValue = false;
        bool hasFormula = false;
        bool hasInline = false;
        QString formula;
        while (part.nextChild()) {
            const QStringView element = part.xml().name();
            if (element == u"v") {
                part.readText(m_value);
                hasValue = true;
            } else if (element == u"f") {
                hasFormula = true;
                part.readText(formula);
            } else if (element == u"is") {
                m_inline.resize(0);
                readRichText(part, m_inline);
                hasInline = true;
            } else {
                part.skip();
            }
        }
        // A formula is left for computeFormulas() when the workbook asks for full recalculation or
        // no cached result is there. An empty <v> counts as no result, except for a text formula,
        // where it is a valid empty string.
        if (hasFormula && (m_fullCalcOnLoad || !hasValue || (m_value.isEmpty() && kind != u'f'))) {
            CellValue pending;
            pending.kind = CellValue::Kind::Uncalculated;
            // The placeholder takes the cell's position now and counts towards the cell limit like
            // any other value.
            store(sheet, row, column, std::move(pending));
            m_formulas.push_back({sheetIndex, row, column, FormulaSyntax::Ooxml, formula});
            return;
        }
        // Text kinds are settled before the blank test below, because an empty inline or formula
        // text is still a value and must be stored.
        switch (kind) {
        case u'i':
            if (hasInline) {
                decodeEscapes(m_inline);
                store(sheet, row, column, CellValue::fromText(m_inline));
            }
            return;
        case u'f':
            if (hasValue) {
                decodeEscapes(m_value);
                store(sheet, row, column, CellValue::fromText(m_value));
            }
            return;
        default:
            break;
        }
        if (!hasValue || m_value.isEmpty())
            return; // a blank cell that only carries formatting
        switch (kind) {
        case u'n': {
            const auto number = package::parseXmlNumber(m_value);
            if (!number)
                part.fail(QStringLiteral("the cell %1 holds \"%2\", which is not a number")
                              .arg(reference(row, column), m_value.left(40)));
            store(sheet, row, column, CellValue::fromNumber(*number));
            return;
        }
        case u's': {
            bool ok = false;
            // With three shared strings the valid indexes are 0 to 2; a negative or non-numeric
            // index fails the conversion.
            const qulonglong index = QStringView(m_value).trimmed().toULongLong(&ok);
            if (!ok || index >= m_sharedStrings.size())
                part.fail(QStringLiteral("the cell %1 refers to a missing shared string")
                              .arg(reference(row, column)));
            store(sheet, row, column, CellValue::fromText(m_sharedStrings[index]));
            return;
        }
        case u'b': {
            const QStringView v = QStringView(m_value).trimmed();
            store(sheet, row, column, CellValue::fromBoolean(v == u"1" || v == u"true"));
            return;
        }
        case u'e': {
            const auto code = package::errorCodeFromText(m_value);
            if (!code)
                part.fail(
                    QStringLiteral("the cell %1 holds an unknown error value").arg(reference(row, column)));
            store(sheet, row, column, CellValue::fromError(*code));
            return;
        }
        case u'd': {
            // Needs the date system from workbookPr, which read() has set by now: the same day
            // differs by 1462 between the 1900 and 1904 systems.
            const auto serial = package::serialFromIsoDate(m_value, m_book.uses1904Dates());
            if (!serial)
                part.fail(QStringLiteral("the cell %1 holds \"%2\", which is not a date")
                              .arg(reference(row, column), m_value.left(40)));
            store(sheet, row, column, CellValue::fromNumber(*serial));
            return;
        }
        default:
            part.fail(QStringLiteral("the cell %1 has an unknown type").arg(reference(row, column)));
        }
    }

    void store(Worksheet& sheet, int row, int column, CellValue value)
    {
        // All cells pass through here, and the count runs over the whole workbook, not per sheet.
        // It is tested before the cell is added; exactly maxStoredCells cells are still accepted.
        if (++m_storedCells > package::maxStoredCells)
            package::throwTooManyCells();
        sheet.add(row, column, std::move(value));
    }

    static QString reference(int row, int column)
    {
        QString letters;
        // Column letters have no zero digit, hence the c - 1: column 28 gives 'B', then 27 / 26 =
        // 1 gives 'A', so "AB"; column 26 gives just "Z".
        for (int c = column; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(row);
    }

    const ZipPackage& m_zip;
    Workbook& m_book;
    bool m_fullCalcOnLoad = false;
    std::vector<QString> m_sharedStrings;
    std::vector<PendingFormula> m_formulas;
    qint64 m_storedCells = 0;
    QString m_value;
    QString m_inline;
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
    // The package must stay alive for the whole read, as the parser only refers to it.
    const ZipPackage zip(std::move(data));
    return read(zip);
}

} // namespace varnel::sheet
