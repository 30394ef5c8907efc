// SPDX-License-Identifier: GPL-3.0-or-later
#include "sheet/package/OdsWorkbook.h"

#include "core/Errors.h"
#include "sheet/ReadLimits.h"
#include "sheet/formula/Formula.h"
#include "sheet/package/PackageXml.h"
#include "sheet/package/SaxPart.h"
#include "sheet/package/ZipPackage.h"

#include <charconv>
#include <string>
#include <string_view>

namespace varnel::sheet {

namespace {

// LibreOffice marks error cells with calcext:value-type="error" beside office:value-type.
constexpr std::string_view calcextNamespace =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

constexpr qint64 maxRows = 1048576;
constexpr qint64 maxColumns = 16384;
// Excel's limit on the length of a cell's text; a text:s asking for more spaces is not a
// sheet we can hand on.
constexpr qint64 maxTextLength = limits::maxCellText;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// UTF-16 code units of a piece of UTF-8: one per lead byte, two for a 4-byte sequence.
qint64 utf16Length(std::string_view utf8)
{
    qint64 n = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}

// content.xml as events: office:body / office:spreadsheet / table:table / rows (also in
// header rows, row groups and rows elements) / cells / paragraphs. Every element the
// reader has no use for is skipped with all it holds.
//
// Names are matched by their local part. Only one attribute's namespace matters
// (calcext:value-type).
class OdsHandler final : public package::SaxHandler
{
public:
    OdsHandler(package::SaxPart& part, Workbook& book, std::vector<PendingFormula>& formulas)
        : m_part(part), m_book(book), m_formulas(formulas)
    {
        m_stack.reserve(16);
        m_stack.push_back(State::Document);
    }

    bool sawSpreadsheet() const { return m_sawSpreadsheet; }
    // Some formula was stored without its result: the workbook was not calculated.
    bool someUncalculated() const { return m_someUncalculated; }
    // Formulas stored with a result, for when that result cannot be trusted either.
    std::vector<PendingFormula>& trustedFormulas() { return m_trustedFormulas; }

    void startElement(std::string_view name, const package::XmlAttributes& attributes) override
    {
        if (m_failed)
            return;
        if (m_skipping > 0) {
            ++m_skipping;
            return;
        }
        switch (m_stack.back()) {
        case State::Document:
            if (name != "document-content")
                return fail(QStringLiteral("the root element is not office:document-content"));
            return enter(State::Root);
        case State::Root:
            return name == "body" ? enter(State::Body) : skip();
        case State::Body:
            if (name != "spreadsheet")
                return skip();
            m_sawSpreadsheet = true;
            return enter(State::Spreadsheet);
        case State::Spreadsheet:
            if (name == "calculation-settings")
                return enter(State::CalculationSettings);
            if (name == "table")
                return startTable(attributes);
            return skip();
        case State::CalculationSettings:
            if (name == "null-date") {
                const auto date = attributes.find("date-value");
                m_book.setUses1904Dates(date && date->starts_with("1904-01-01"));
            }
            return skip();
        case State::Table:
        case State::Rows:
            if (name == "table-row")
                return startRow(attributes);
            if (name == "table-header-rows" || name == "table-row-group" || name == "table-rows")
                return enter(State::Rows);
            return skip();
        case State::Row:
            if (name == "table-cell")
                return startCell(attributes);
            if (name == "covered-table-cell") {
                // Empty whatever it carries; it only takes its columns.
                const qint64 n = repeats(attributes, "number-columns-repeated");
                if (n > 0)
                    m_column = std::min(m_column + std::min(n, maxColumns), maxColumns + 1);
                return skip();
            }
            return skip();
        case State::Cell:
            if (name == "p" || name == "h") {
                if (m_hasText)
                    appendText("\n");
                m_hasText = true;
                return enter(State::Paragraph);
            }
            return skip(); // annotations, frames
        case State::Paragraph:
            return startInParagraph(name, attributes);
        }
    }

    void endElement(std::string_view) override
    {
        if (m_failed)
            return;
        if (m_skipping > 0) {
            --m_skipping;
            return;
        }
        const State state = m_stack.back();
        m_stack.pop_back();
        switch (state) {
        case State::Table:
            endTable();
            break;
        case State::Row:
            endRow();
            break;
        case State::Cell:
            endCell();
            break;
        default:
            break;
        }
    }

    void characters(std::string_view text) override
    {
        if (m_skipping == 0 && m_stack.back() == State::Paragraph && !m_failed)
            appendText(text);
    }

private:
    // The states of the open elements the reader looks into. Table is a rows container
    // too; a paragraph's spans, links and fields are paragraphs for the text they show.
    enum class State : unsigned char {
        Document,
        Root,
        Body,
        Spreadsheet,
        CalculationSettings,
        Table,
        Rows,
        Row,
        Cell,
        Paragraph
    };

    void enter(State state) { m_stack.push_back(state); }
    void skip() { m_skipping = 1; }

    void fail(const QString& detail)
    {
        m_failed = true;
        m_part.fail(detail);
    }

    // The open cell's text (paragraphs, string-value or formula) is longer than a cell holds.
    void tooLong()
    {
        m_failed = true;
        m_part.refuse(limits::cellTextTooLong(m_sheet.name(), m_row, m_column), ErrorKind::TooLarge);
    }

    void tooManyCells()
    {
        m_failed = true;
        try {
            package::throwTooManyCells();
        } catch (const Error& e) {
            m_part.refuse(e.message());
        }
    }

    // A repeat count, at least 1; 0 after failing on one that is not a count.
    qint64 repeats(const package::XmlAttributes& attributes, std::string_view name)
    {
        const auto value = attributes.find(name);
        if (!value)
            return 1;
        const std::string_view text = *value;
        qint64 n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc() || end != text.data() + text.size()) {
            // Spaces or a plus sign, as Qt's conversion takes them.
            bool ok = false;
            n = fromUtf8(text).toLongLong(&ok);
            if (!ok)
                n = 0;
        }
        if (n < 1) {
            fail(QStringLiteral("%1 is \"%2\"").arg(fromUtf8(name), limits::quotedPrefix(text, 20)));
            return 0;
        }
        return n;
    }

    void startTable(const package::XmlAttributes& attributes)
    {
        if (m_book.worksheetCount() >= limits::maxWorksheets) {
            m_failed = true;
            return m_part.refuse(QStringLiteral("A pasta de trabalho tem mais de %1 planilhas, mais do que o "
                                                "programa pode ler.")
                                     .arg(limits::countText(limits::maxWorksheets)),
                                 ErrorKind::TooLarge);
        }
        const auto name = attributes.find("name");
        if (name && utf16Length(*name) > limits::maxSheetName) {
            m_failed = true;
            return m_part.refuse(QStringLiteral("O nome da planilha nº %1 tem mais de %2 caracteres.")
                                     .arg(m_book.worksheetCount() + 1)
                                     .arg(limits::countText(limits::maxSheetName)),
                                 ErrorKind::TooLarge);
        }
        m_sheet = Worksheet(name ? fromUtf8(*name) : QString());
        m_sheetIndex = m_book.worksheetCount();
        m_row = 1;
        enter(State::Table);
    }

    void endTable()
    {
        m_sheet.finish();
        m_book.addWorksheet(std::move(m_sheet));
        m_sheet = Worksheet();
    }

    void startRow(const package::XmlAttributes& attributes)
    {
        m_rowRepeats = repeats(attributes, "number-rows-repeated");
        if (m_rowRepeats == 0)
            return;
        m_rowCells.clear();
        m_column = 1;
        enter(State::Row);
    }

    void endRow()
    {
        if (!m_rowCells.empty()) {
            if (m_rowRepeats > maxRows - m_row + 1)
                return fail(QStringLiteral("a value lies beyond row 1048576, the last a workbook can have"));
            const auto perRow = qint64(m_rowCells.size());
            if (m_rowRepeats > (package::maxStoredCells - m_storedCells) / perRow)
                return tooManyCells();
            for (qint64 r = 0; r < m_rowRepeats; ++r) {
                const bool last = r == m_rowRepeats - 1;
                for (RowCell& cell : m_rowCells) {
                    const int row = int(m_row + r);
                    if (cell.uncalculated)
                        m_formulas.push_back({m_sheetIndex, row, cell.column, FormulaSyntax::Odf,
                                              cell.formula, false, cell.dateOrTime});
                    else if (!cell.formula.isEmpty())
                        m_trustedFormulas.push_back({m_sheetIndex, row, cell.column, FormulaSyntax::Odf,
                                                     cell.formula, false, cell.dateOrTime});
                    m_sheet.add(row, cell.column, last ? std::move(cell.value) : cell.value);
                }
            }
            m_storedCells += perRow * m_rowRepeats;
        }
        m_row = std::min(m_row + std::min(m_rowRepeats, maxRows), maxRows + 1);
    }

    void startCell(const package::XmlAttributes& attributes)
    {
        m_columnRepeats = 1;
        m_valueType.clear();
        m_calcextType.clear();
        m_value.clear();
        m_formula.clear();
        m_stringValue.clear();
        m_hasStringValue = false;
        for (int i = 0; i < attributes.size(); ++i) {
            const auto a = attributes[i];
            if (a.name == "value-type") {
                (a.uri == calcextNamespace ? m_calcextType : m_valueType).assign(a.value);
            } else if (a.name == "value" || a.name == "date-value" || a.name == "time-value" ||
                       a.name == "boolean-value") {
                m_value.assign(a.value);
            } else if (a.name == "string-value") {
                if (qsizetype(a.value.size()) > limits::maxCellTextBytes)
                    return tooLong();
                m_stringValue.assign(a.value);
                m_hasStringValue = true;
            } else if (a.name == "formula") {
                if (qsizetype(a.value.size()) > limits::maxCellTextBytes)
                    return tooLong();
                m_formula.assign(a.value);
            }
        }
        m_columnRepeats = repeats(attributes, "number-columns-repeated");
        if (m_columnRepeats == 0)
            return;
        m_text.clear();
        m_textLength = 0;
        m_hasText = false;
        enter(State::Cell);
    }

    void endCell()
    {
        std::optional<CellValue> value = cellValue();
        if (m_failed)
            return;
        if (value) {
            if (m_columnRepeats > maxColumns - m_column + 1)
                return fail(QStringLiteral("a value lies beyond column XFD, the last a workbook can have"));
            if (m_columnRepeats > package::maxStoredCells - m_storedCells - qint64(m_rowCells.size()))
                return tooManyCells();
            const bool uncalculated = value->kind == CellValue::Kind::Uncalculated;
            m_someUncalculated = m_someUncalculated || uncalculated;
            const QString formula = m_formula.empty() ? QString() : fromUtf8(m_formula);
            const bool dateOrTime = !m_formula.empty() && isDateOrTimeType(); // for a computed result
            for (qint64 i = 0; i < m_columnRepeats; ++i)
                m_rowCells.push_back({int(m_column + i), *value, formula, uncalculated, dateOrTime});
        }
        m_column = std::min(m_column + std::min(m_columnRepeats, maxColumns), maxColumns + 1);
    }

    // A date or a time by its value type: its number is the serial day or the fraction of
    // one, and it is marked so (a formula's computed result too).
    bool isDateOrTimeType() const { return m_valueType == "date" || m_valueType == "time"; }

    // The cell's value, or nullopt for an empty one (or after failing).
    std::optional<CellValue> cellValue()
    {
        if (m_calcextType == "error") {
            const auto code = package::errorCodeFromText(fromUtf8(m_text));
            return CellValue::fromError(code.value_or(0x0F));
        }
        const std::string_view type = m_valueType;
        if (type.empty() || type == "void") {
            if (!m_formula.empty() && type.empty())
                return pending();
            if (m_hasText && type.empty())
                return CellValue::fromText(fromUtf8(m_text));
            return std::nullopt;
        }
        if (type == "string") {
            QString result = fromUtf8(m_hasStringValue ? m_stringValue : m_text);
            if (result.size() > maxTextLength) {
                tooLong();
                return std::nullopt;
            }
            // Gnumeric stores a formula's error as its text, without calcext's mark.
            if (!m_formula.empty() && result.startsWith(u'#'))
                if (const auto code = package::errorCodeFromText(result))
                    return CellValue::fromError(*code);
            return CellValue::fromText(std::move(result));
        }
        std::optional<double> number;
        bool dateOrTime = false;
        if (type == "float" || type == "percentage" || type == "currency") {
            number = package::parseXmlNumber(std::string_view(m_value));
            if (!number && hasNonAscii(m_value)) // spaces beyond ASCII, as Qt trims them
                number = package::parseXmlNumber(QStringView(fromUtf8(m_value)));
        } else if (type == "date") {
            number = package::serialFromIsoDate(fromUtf8(m_value), m_book.uses1904Dates());
            dateOrTime = true;
        } else if (type == "time") {
            number = package::daysFromIsoDuration(fromUtf8(m_value));
            dateOrTime = true;
        } else if (type == "boolean") {
            return CellValue::fromBoolean(m_value == "true" || m_value == "1");
        } else {
            fail(QStringLiteral("a cell has the unknown value type \"%1\"").arg(limits::quotedPrefix(type, 20)));
            return std::nullopt;
        }
        if (!number) {
            if (!m_formula.empty())
                return pending();
            fail(QStringLiteral("a cell of type %1 holds \"%2\", which is not one")
                     .arg(fromUtf8(type), limits::quotedPrefix(m_value)));
            return std::nullopt;
        }
        return CellValue::fromNumber(*number, dateOrTime);
    }

    static CellValue pending()
    {
        CellValue v;
        v.kind = CellValue::Kind::Uncalculated;
        return v;
    }

    static bool hasNonAscii(std::string_view text)
    {
        for (const char c : text)
            if (static_cast<unsigned char>(c) >= 0x80)
                return true;
        return false;
    }

    // Inside a paragraph: text:s, text:tab and text:line-break are the characters they
    // stand for; notes, annotations and ruby texts are no part of what the cell shows.
    void startInParagraph(std::string_view name, const package::XmlAttributes& attributes)
    {
        if (name == "s") {
            qint64 n = 1;
            if (const auto count = attributes.find("c")) {
                const std::string_view text = *count;
                const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
                if (ec != std::errc() || end != text.data() + text.size()) {
                    bool ok = false;
                    n = fromUtf8(text).toLongLong(&ok);
                    if (!ok)
                        n = -1;
                }
                if (n < 0)
                    return fail(QStringLiteral("text:c is \"%1\"").arg(limits::quotedPrefix(text, 20)));
            }
            if (n > maxTextLength - m_textLength)
                return tooLong();
            m_text.append(size_t(n), ' ');
            m_textLength += n;
            return skip();
        }
        if (name == "tab") {
            appendText("\t");
            return skip();
        }
        if (name == "line-break") {
            appendText("\n");
            return skip();
        }
        if (name == "note" || name == "annotation" || name == "ruby-text")
            return skip();
        enter(State::Paragraph);
    }

    void appendText(std::string_view text)
    {
        m_textLength += utf16Length(text);
        if (m_textLength > maxTextLength)
            return tooLong();
        m_text.append(text);
    }

    package::SaxPart& m_part;
    Workbook& m_book;
    std::vector<PendingFormula>& m_formulas;
    std::vector<PendingFormula> m_trustedFormulas;
    bool m_someUncalculated = false;
    std::vector<State> m_stack;
    int m_skipping = 0; // depth inside an element being skipped
    bool m_failed = false;
    bool m_sawSpreadsheet = false;

    Worksheet m_sheet;
    int m_sheetIndex = 0;
    qint64 m_row = 1;
    qint64 m_rowRepeats = 1;
    qint64 m_column = 1;
    qint64 m_columnRepeats = 1;
    qint64 m_storedCells = 0;

    struct RowCell
    {
        int column;
        CellValue value;
        QString formula; // of a formula cell
        bool uncalculated;
        bool dateOrTime; // a date or a time by its value type, for a computed result
    };
    std::vector<RowCell> m_rowCells;

    // The open cell's attributes and text (UTF-8), kept between cells for their capacity.
    std::string m_valueType, m_calcextType, m_value, m_formula, m_stringValue, m_text;
    bool m_hasStringValue = false;
    bool m_hasText = false;
    qint64 m_textLength = 0; // of m_text, in UTF-16 code units as the cell will hold it
};

void refuseEncrypted(const ZipPackage& zip)
{
    const QString manifest = QStringLiteral("META-INF/manifest.xml");
    if (zip.contains(manifest) && zip.read(manifest, qint64(16) << 20).contains("encryption-data"))
        throw Error(QStringLiteral("A pasta de trabalho está criptografada (protegida por senha) e não pode "
                                   "ser lida; salve-a sem senha e tente de novo"));
}

} // namespace

Workbook OdsReader::read(const ZipPackage& zip)
{
    Workbook book;
    book.setFormat(WorkbookFormat::Ods);
    refuseEncrypted(zip);
    std::vector<PendingFormula> formulas;
    {
        package::SaxPart part(zip, QStringLiteral("content.xml"));
        OdsHandler handler(part, book, formulas);
        part.parse(handler);
        if (!handler.sawSpreadsheet())
            throw Error(QStringLiteral("O arquivo é um documento OpenDocument sem planilha"));
        // A formula stored without its result marks the workbook as not calculated: the
        // results that are there may be stale as well, so every formula is computed.
        if (handler.someUncalculated())
            formulas.insert(formulas.end(), std::make_move_iterator(handler.trustedFormulas().begin()),
                            std::make_move_iterator(handler.trustedFormulas().end()));
    }
    if (book.worksheetCount() == 0)
        throw Error(QStringLiteral("A pasta de trabalho não tem nenhuma planilha"));
    computeFormulas(book, formulas);
    return book;
}

Workbook OdsReader::read(QByteArray data)
{
    const ZipPackage zip(std::move(data));
    return read(zip);
}

} // namespace varnel::sheet
