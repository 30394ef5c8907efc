/*
 * Turns the content.xml of an OpenDocument package into a Workbook in one forward pass.
 * OdsReader::read() creates the workbook and hands it to an OdsParser, which goes down from
 * spreadsheet to table, row, cell and paragraph. A row's cells are gathered first and stored only
 * once its repeats are known to fit the limits. Formulas without a usable stored result are queued
 * on the way and computed after the last sheet. Input that breaks a rule ends the read with an
 * exception.
 */
#include "sheet/OdsWorkbook.h"

#include "core/Errors.h"
#include "sheet/Formula.h"
#include "sheet/PackageXml.h"
#include "sheet/ZipPackage.h"

namespace varnel::sheet {

using package::XmlPart;

namespace {

// Tells calcext's value-type attribute from the office one, which has the same local name.
const QString calcextNamespace =
    QStringLiteral("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");

constexpr qint64 maxRows = 1048576;
constexpr qint64 maxColumns = 16384;
// Excel's limit on the length of a cell's text; a text:s asking for more spaces is not a
// sheet we can hand on.
constexpr qint64 maxTextLength = 32767;

class OdsParser
{
public:
    OdsParser(const ZipPackage& zip, Workbook& book) : m_zip(zip), m_book(book) {}

    // The flag separates a file with no spreadsheet element from a spreadsheet with no table,
    // which get different messages. computeFormulas() comes last because queued formulas name
    // their sheet by index, and a sheet takes its index only when it is added to the book.
    void read()
    {
        refuseEncrypted();
        XmlPart part(m_zip, QStringLiteral("content.xml"));
        part.readRoot();
        if (part.xml().name() != u"document-content")
            part.fail(QStringLiteral("the root element is not office:document-content"));
        bool spreadsheet = false;
        while (part.nextChild()) {
            if (part.xml().name() != u"body") {
                part.skip();
                continue;
            }
            while (part.nextChild()) {
                if (part.xml().name() != u"spreadsheet") {
                    part.skip();
                    continue;
                }
                spreadsheet = true;
                readSpreadsheet(part);
            }
        }
        if (!spreadsheet)
            throw Error(QStringLiteral("The file is an OpenDocument file without a spreadsheet"));
        if (m_book.worksheetCount() == 0)
            throw Error(QStringLiteral("The workbook has no worksheet"));
        computeFormulas(m_book, m_formulas);
    }

private:
    // Runs before content.xml is opened, so that an encrypted file gets this message and not a
    // complaint about damaged XML. The manifest is searched as plain bytes, and one entry with
    // encryption data is enough to refuse the workbook.
    void refuseEncrypted()
    {
        const QString manifest = QStringLiteral("META-INF/manifest.xml");
        if (m_zip.contains(manifest) && m_zip.read(manifest, qint64(16) << 20).contains("encryption-data"))
            throw Error(QStringLiteral("The workbook is encrypted (protected with a password) and cannot "
                                       "be read; save it without a password and try again"));
    }

    void readSpreadsheet(XmlPart& part)
    {
        while (part.nextChild()) {
            const QStringView element = part.xml().name();
            if (element == u"calculation-settings") {
                while (part.nextChild()) {
                    if (part.xml().name() == u"null-date") {
                        const QStringView date = package::attribute(part.xml().attributes(), u"date-value");
                        // Cells of type date are converted as they are read, using this flag, so
                        // it affects only the tables that come after the settings.
                        m_book.setUses1904Dates(date.startsWith(u"1904-01-01"));
                    }
                    part.skip();
                }
            } else if (element == u"table") {
                Worksheet sheet(package::attribute(part.xml().attributes(), u"name").toString());
                m_row = 1;
                // The count before the sheet is added is the index it will get: 0 for the first
                // table. m_row restarts for each table, while m_storedCells runs on, which makes
                // the cell limit one for the whole workbook.
                readRows(part, sheet, m_book.worksheetCount());
                sheet.finish();
                m_book.addWorksheet(std::move(sheet));
            } else {
                part.skip();
            }
        }
    }

    // Rows, also inside header-rows, row groups and rows elements.
    void readRows(XmlPart& part, Worksheet& sheet, int sheetIndex)
    {
        while (part.nextChild()) {
            const QStringView element = part.xml().name();
            if (element == u"table-row")
                readRow(part, sheet, sheetIndex);
            else if (element == u"table-header-rows" || element == u"table-row-group" ||
                     element == u"table-rows")
                readRows(part, sheet, sheetIndex);
            else
                part.skip();
        }
    }

    // A missing attribute means 1. Zero, a negative count or text that is not a number fails, so
    // callers can rely on at least 1.
    static qint64 repeats(XmlPart& part, const QXmlStreamAttributes& attributes, QStringView name)
    {
        const QStringView value = package::attribute(attributes, name);
        if (value.isNull())
            return 1;
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (!ok || n < 1)
            part.fail(QStringLiteral("%1 is \"%2\"").arg(name).arg(value.left(20)));
        return n;
    }

    // Works in two steps: the cells are expanded across the columns into m_rowCells, then the
    // finished row is written once per row repeat. Two stored cells in a row repeated 3 times give
    // 6 cells in the sheet.
    void readRow(XmlPart& part, Worksheet& sheet, int sheetIndex)
    {
        const qint64 rowRepeats = repeats(part, part.xml().attributes(), u"number-rows-repeated");
        m_rowCells.clear();
        qint64 column = 1;
        while (part.nextChild()) {
            const QStringView element = part.xml().name();
            const bool covered = element == u"covered-table-cell";
            if (element != u"table-cell" && !covered) {
                part.skip();
                continue;
            }
            const QXmlStreamAttributes attributes = part.xml().attributes();
            const qint64 columnRepeats = repeats(part, attributes, u"number-columns-repeated");
            std::optional<CellValue> value;
            // A covered cell lies under a merged one: its content is dropped, but it still moves
            // the column on.
            if (covered)
                part.skip();
            else
                value = readCell(part, attributes);
            if (value) {
                // Both limits are tested before the repeats are expanded, so a huge count fails
                // here instead of filling memory. Empty cells skip the tests, which lets a sheet
                // pad its rows with long empty runs.
                if (column + columnRepeats - 1 > maxColumns)
                    part.fail(QStringLiteral("a value lies beyond column XFD, the last a workbook can have"));
                if (m_storedCells + qint64(m_rowCells.size()) + columnRepeats > package::maxStoredCells)
                    package::throwTooManyCells();
                // m_formulaText belongs to the cell just read and must be copied before the next
                // readCell() can overwrite it.
                const QString formula =
                    value->kind == CellValue::Kind::Uncalculated ? m_formulaText : QString();
                for (qint64 i = 0; i < columnRepeats; ++i)
                    m_rowCells.push_back({int(column + i), *value, formula});
            }
            // Stops one past the last column. After an empty run of 16382 from column 3 the
            // position is 16385, so a later empty cell passes and a later value is refused.
            column = std::min(column + columnRepeats, maxColumns + 1);
        }
        if (!m_rowCells.empty()) {
            if (m_row + rowRepeats - 1 > maxRows)
                part.fail(QStringLiteral("a value lies beyond row 1048576, the last a workbook can have"));
            // The row test above bounds rowRepeats before it is multiplied here.
            if (m_storedCells + qint64(m_rowCells.size()) * rowRepeats > package::maxStoredCells)
                package::throwTooManyCells();
            for (qint64 r = 0; r < rowRepeats; ++r) {
                for (const RowCell& cell : m_rowCells) {
                    sheet.add(int(m_row + r), cell.column, cell.value);
                    if (cell.value.kind == CellValue::Kind::Uncalculated)
                        m_formulas.push_back(
                            {sheetIndex, int(m_row + r), cell.column, FormulaSyntax::Odf, cell.formula});
                }
            }
            m_storedCells += qint64(m_rowCells.size()) * rowRepeats;
        }
        // Rows without values advance the position too, and are held at 1048577 in the same way as
        // columns.
        m_row = std::min(m_row + rowRepeats, maxRows + 1);
    }

    // The cell's value, or nullopt for an empty one.
    std::optional<CellValue> readCell(XmlPart& part, const QXmlStreamAttributes& attributes)
    {
        QStringView valueType, calcextType, value, formula, stringValue;
        bool hasStringValue = false;
        for (const auto& a : attributes) {
            const QStringView name = a.name();
            if (name == u"value-type") {
                if (a.namespaceUri() == calcextNamespace)
                    calcextType = a.value();
                else
                    valueType = a.value();
            } else if (name == u"value" || name == u"date-value" || name == u"time-value" ||
                       name == u"boolean-value") {
                // The four attributes share one variable; the cell's type decides further down how
                // the text is read.
                value = a.value();
            } else if (name == u"string-value") {
                stringValue = a.value();
                hasStringValue = true;
            } else if (name == u"formula") {
                formula = a.value();
            }
        }
        // The views above die with the next token; keep what the cell's content needs.
        const QString type = valueType.toString();
        const QString extType = calcextType.toString();
        const QString valueText = value.toString();
        const QString formulaText = formula.toString();
        const QString stringText = stringValue.toString();
        bool hasText = false;
        m_text.resize(0);
        while (part.nextChild()) {
            if (part.xml().name() == u"p" || part.xml().name() == u"h") {
                // Paragraphs of one cell are joined by a line feed, with none before the first.
                if (hasText)
                    m_text += u'\n';
                hasText = true;
                readParagraph(part);
            } else {
                part.skip(); // annotations, frames
            }
        }

        // Tested before the ordinary type, because a cell marked as an error may also carry a type
        // such as string. Text that names no known error gets a fixed code.
        if (extType == u"error") {
            const auto code = package::errorCodeFromText(m_text);
            return CellValue::fromError(code.value_or(0x0F));
        }
        // Leaves the formula in m_formulaText, where readRow() picks it up on seeing the
        // Uncalculated kind.
        const auto pending = [&] {
            CellValue v;
            v.kind = CellValue::Kind::Uncalculated;
            m_formulaText = formulaText;
            return v;
        };
        // With no type, a formula comes first and waits for computation, then any paragraph makes
        // a text cell, even an empty one. A void cell counts as empty whatever it holds.
        if (type.isEmpty() || type == u"void") {
            if (!formulaText.isEmpty() && type.isEmpty())
                return pending();
            if (hasText && type.isEmpty())
                return CellValue::fromText(m_text);
            return std::nullopt;
        }
        if (type == u"string") {
            // The attribute wins over the paragraphs even when it is empty, hence a flag and not a
            // test for an empty string.
            QString result = hasStringValue ? stringText : m_text;
            // Gnumeric stores a formula's error as its text, without calcext's mark.
            if (!formulaText.isEmpty())
                if (const auto code = package::errorCodeFromText(result); code && result.startsWith(u'#'))
                    return CellValue::fromError(*code);
            return CellValue::fromText(std::move(result));
        }
        std::optional<double> number;
        if (type == u"float" || type == u"percentage" || type == u"currency")
            number = package::parseXmlNumber(valueText);
        else if (type == u"date")
            number = package::serialFromIsoDate(valueText, m_book.uses1904Dates());
        else if (type == u"time")
            number = package::daysFromIsoDuration(valueText);
        else if (type == u"boolean")
            return CellValue::fromBoolean(valueText == u"true" || valueText == u"1");
        else
            part.fail(QStringLiteral("a cell has the unknown value type \"%1\"").arg(type.left(20)));
        // An unreadable stored value is forgiven when there is a formula to compute it from;
        // otherwise the part is refused.
        if (!number) {
            if (!formulaText.isEmpty())
                return pending();
            part.fail(QStringLiteral("a cell of type %1 holds \"%2\", which is not one")
                          .arg(type, valueText.left(40)));
        }
        return CellValue::fromNumber(*number);
    }

    // A paragraph's text, with text:s, text:tab and text:line-break as the characters they
    // stand for and the text of spans, links and fields taken as it shows.
    void readParagraph(XmlPart& part)
    {
        QXmlStreamReader& xml = part.xml();
        int depth = 0;
        for (;;) {
            switch (xml.readNext()) {
            case QXmlStreamReader::Characters:
                m_text += xml.text();
                break;
            case QXmlStreamReader::StartElement: {
                const QStringView name = xml.name();
                if (name == u"s") {
                    const QStringView count = package::attribute(xml.attributes(), u"c");
                    qint64 n = 1;
                    if (!count.isNull()) {
                        bool ok = false;
                        n = count.toLongLong(&ok);
                        if (!ok || n < 0)
                            part.fail(QStringLiteral("text:c is \"%1\"").arg(count.left(20)));
                    }
                    // Checked before the spaces are built. With 32760 characters so far, a count
                    // of 7 just fits and 8 fails; a count of 0 adds nothing.
                    if (m_text.size() + n > maxTextLength)
                        part.fail(
                            QStringLiteral("a cell's text is longer than %1 characters").arg(maxTextLength));
                    m_text.append(QString(qsizetype(n), u' '));
                    part.skip();
                } else if (name == u"tab") {
                    m_text += u'\t';
                    part.skip();
                } else if (name == u"line-break") {
                    m_text += u'\n';
                    part.skip();
                } else if (name == u"note" || name == u"annotation" || name == u"ruby-text") {
                    part.skip();
                } else {
                    // Counts open spans, links and the like, whose text is kept. Elements that are
                    // skipped are consumed with their end tag and so must not be counted.
                    ++depth;
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                // An end tag at depth 0 is the paragraph's own. For a paragraph holding one span,
                // the span's end finds depth 1 and lowers it to 0, and the next end returns.
                if (depth-- == 0)
                    return;
                break;
            case QXmlStreamReader::Invalid:
                // fail() has to leave by an exception: falling through to the break would keep the
                // loop running on a broken reader.
                part.fail();
            default:
                break;
            }
        }
    }

    // Both references are borrowed and must outlive the parser.
    const ZipPackage& m_zip;
    Workbook& m_book;
    qint64 m_row = 1;
    qint64 m_storedCells = 0;
    struct RowCell
    {
        int column;
        CellValue value;
        QString formula; // of an uncalculated cell
    };
    std::vector<RowCell> m_rowCells;
    std::vector<PendingFormula> m_formulas;
    // Text of the cell being read, emptied at the start of each cell's content and added to by
    // readParagraph().
    QString m_text;
    QString m_formulaText;
};

} // namespace

Workbook OdsReader::read(const ZipPackage& zip)
{
    Workbook book;
    book.setFormat(WorkbookFormat::Ods);
    // The parser is a temporary that is gone after this statement; the results stay in book.
    OdsParser(zip, book).read();
    return book;
}

Workbook OdsReader::read(QByteArray data)
{
    // Takes over the bytes and keeps the package alive until the other overload has finished
    // reading from it.
    const ZipPackage zip(std::move(data));
    return read(zip);
}

} // namespace varnel::sheet
