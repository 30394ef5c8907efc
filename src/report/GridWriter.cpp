#include "report/GridWriter.h"

#include "stats/Analysis.h"
#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <locale.h>
#include <map>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QLocale>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <xlsxwriter.h>
#include <zip.h>

namespace varnel::report {
namespace {

constexpr int figureDecimals = 4;
constexpr qsizetype maxSheetNameLength = 31; // Excel's limit, in UTF-16 units
constexpr double maxXlsxColumnWidth = 255;

// Column widths in the units of the default font's digit: room for the longest text, a
// little more for proportional letters and the bold headings.
std::vector<double> columnWidths(const OutputSheet& sheet)
{
    std::vector<double> widths;
    for (const auto& row : sheet.rows) {
        if (widths.size() < row.size())
            widths.resize(row.size(), 0);
        for (size_t col = 0; col < row.size(); ++col)
            widths[col] = std::max(widths[col], double(row[col].text.size()));
    }
    for (double& width : widths)
        width = std::min(maxXlsxColumnWidth, std::max(8.43, width * 1.15 + 2));
    return widths;
}

int decimalsOf(const OutputSheet& sheet, size_t col)
{
    return col < sheet.decimals.size() ? sheet.decimals[col] : -1;
}

size_t widestRow(const OutputSheet& sheet)
{
    size_t widest = 0;
    for (const auto& row : sheet.rows)
        widest = std::max(widest, row.size());
    return widest;
}

// ---- CSV -------------------------------------------------------------------------------

void appendCsvField(QString& out, QStringView text, QChar separator)
{
    const bool quote =
        text.contains(separator) || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote) {
        out += text;
        return;
    }
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

template <class FieldAt> QString csvRows(int rows, int cols, QChar separator, FieldAt fieldAt)
{
    QString out;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            if (col > 0)
                out += separator;
            appendCsvField(out, fieldAt(col, row), separator);
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

// ---- .xlsx -----------------------------------------------------------------------------

// libxlsxwriter prints its numbers with the C library's printf, which follows LC_NUMERIC:
// under a locale with a decimal comma it would write "4,52" into the XML. The C locale is
// put in place for this thread while it writes.
class CNumericLocale
{
public:
    CNumericLocale()
        : m_locale(newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(locale_t(nullptr))))),
          m_previous(m_locale ? uselocale(m_locale) : locale_t(nullptr))
    {
        if (!m_locale)
            throw Error(QStringLiteral("sem o local C para os números"));
    }
    ~CNumericLocale()
    {
        uselocale(m_previous);
        freelocale(m_locale);
    }
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous;
};

QString xlsxFailure(lxw_error error)
{
    return QStringLiteral("libxlsxwriter: %1").arg(QString::fromUtf8(lxw_strerror(error)));
}

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw Error(xlsxFailure(error));
}

// libxlsxwriter does not notice every failed write: with the disk full, its temporary
// parts are cut short and it still reports success. Every part of the package is therefore
// read back: the zip must open, each member must pass its checksum, and each XML part must
// be well-formed to its end.
bool wholePackage(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return false;
    zip_error_init(&error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (!archive) {
        zip_source_free(source);
        return false;
    }
    bool whole = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; whole && i < count; ++i) {
        zip_file_t* member = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!member) {
            whole = false;
            break;
        }
        QByteArray data;
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_fread(member, buffer, sizeof buffer)) > 0)
            data.append(buffer, qsizetype(got));
        whole = got == 0 && zip_fclose(member) == 0;
        if (!whole)
            break;
        const QByteArray name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (name.endsWith(".xml") || name.endsWith(".rels")) {
            QXmlStreamReader xml(data);
            while (!xml.atEnd())
                xml.readNext();
            whole = !xml.hasError();
        }
    }
    zip_discard(archive); // frees the source too
    return whole;
}

QByteArray xlsxBytes(const OutputWorkbook& workbook)
{
    // libxlsxwriter writes to a named file only: a private temporary one, read back whole.
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("varnel-XXXXXX.xlsx")));
    if (!file.open())
        throw Error(QStringLiteral("arquivo temporário: %1").arg(file.errorString()));
    file.close();
    const QByteArray fileName = QFile::encodeName(file.fileName());

    const CNumericLocale cLocale;
    lxw_workbook* book = workbook_new(fileName.constData());
    if (!book)
        throw Error(xlsxFailure(LXW_ERROR_MEMORY_MALLOC_FAILED));
    // workbook_close() frees the workbook whatever happens; only it may end the workbook.
    bool closed = false;
    auto close = [&] {
        closed = true;
        return workbook_close(book);
    };
    try {
        lxw_format* bold = workbook_add_format(book);
        format_set_bold(bold);
        std::map<int, lxw_format*> numberFormats;
        auto numberFormat = [&](int decimals) -> lxw_format* {
            if (decimals < 0)
                return nullptr;
            auto& format = numberFormats[decimals];
            if (!format) {
                format = workbook_add_format(book);
                const QByteArray pattern = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
                format_set_num_format(format, pattern.constData());
            }
            return format;
        };

        for (const OutputSheet& sheet : workbook) {
            const QByteArray name = sheet.name.toUtf8();
            const lxw_error nameError = workbook_validate_sheet_name(book, name.constData());
            if (nameError != LXW_NO_ERROR)
                throw Error(QStringLiteral("nome de planilha inválido \"%1\": %2")
                                .arg(sheet.name, QString::fromUtf8(lxw_strerror(nameError))));
            lxw_worksheet* ws = workbook_add_worksheet(book, name.constData());
            if (!ws)
                throw Error(xlsxFailure(LXW_ERROR_MEMORY_MALLOC_FAILED));
            for (size_t r = 0; r < sheet.rows.size(); ++r) {
                const auto& row = sheet.rows[r];
                for (size_t c = 0; c < row.size(); ++c) {
                    const OutputCell& cell = row[c];
                    lxw_format* format = r == 0 ? bold : nullptr;
                    const auto at = lxw_row_t(r);
                    const auto col = lxw_col_t(c);
                    switch (cell.kind) {
                    case OutputCell::Kind::Empty:
                        break;
                    case OutputCell::Kind::Text:
                        if (!cell.text.isEmpty())
                            check(
                                worksheet_write_string(ws, at, col, cell.text.toUtf8().constData(), format));
                        break;
                    case OutputCell::Kind::Number:
                        check(worksheet_write_number(ws, at, col, cell.number,
                                                     format ? format : numberFormat(decimalsOf(sheet, c))));
                        break;
                    }
                }
            }
            const std::vector<double> widths = columnWidths(sheet);
            for (size_t c = 0; c < widths.size(); ++c)
                check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr));
            if (!sheet.rows.empty())
                worksheet_freeze_panes(ws, 1, 0);
        }
        check(close());
    } catch (...) {
        if (!closed)
            workbook_close(book);
        throw;
    }

    QFile written(file.fileName());
    if (!written.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("arquivo temporário: %1").arg(written.errorString()));
    QByteArray bytes = written.readAll();
    if (!wholePackage(bytes))
        throw Error(QStringLiteral("o arquivo temporário saiu incompleto (disco cheio?)"));
    return bytes;
}

// ---- .ods ------------------------------------------------------------------------------

namespace ns {
const QString office = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString style = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString fo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString number = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString manifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString config = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:config:1.0");
} // namespace ns

const QString odsMimeType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");

bool xmlAllowed(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A paragraph's text the way ODF keeps white space: a single space between words as it is,
// every other run of spaces as <text:s>, tabs as <text:tab>, line breaks as
// <text:line-break>. Characters XML cannot carry become U+FFFD.
void writeParagraph(QXmlStreamWriter& xml, const QString& value)
{
    xml.writeStartElement(ns::text, QStringLiteral("p"));
    QString run;
    int spaces = 0;
    bool afterText = false; // a run of spaces follows ordinary text
    auto writeRun = [&] {
        if (!run.isEmpty())
            xml.writeCharacters(run);
        run.clear();
    };
    auto writeSpaces = [&](int count) {
        if (count <= 0)
            return;
        writeRun();
        xml.writeEmptyElement(ns::text, QStringLiteral("s"));
        if (count > 1)
            xml.writeAttribute(ns::text, QStringLiteral("c"), QString::number(count));
    };
    const QList<uint> codes = value.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (c == u' ') {
            ++spaces;
            continue;
        }
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            writeSpaces(spaces);
            writeRun();
            if (c == u'\t') {
                xml.writeEmptyElement(ns::text, QStringLiteral("tab"));
            } else {
                if (c == u'\r' && i + 1 < codes.size() && codes[i + 1] == u'\n')
                    ++i;
                xml.writeEmptyElement(ns::text, QStringLiteral("line-break"));
            }
            spaces = 0;
            afterText = false;
            continue;
        }
        if (spaces > 0) {
            if (afterText) {
                run += u' ';
                writeSpaces(spaces - 1);
            } else {
                writeSpaces(spaces);
            }
            spaces = 0;
        }
        run += xmlAllowed(c) ? QString::fromUcs4(&c, 1) : QString(QChar(0xFFFD));
        afterText = true;
    }
    writeSpaces(spaces); // trailing spaces, which a reader would drop otherwise
    writeRun();
    xml.writeEndElement();
}

// The shortest decimal text that reads back as the same double, with a full stop.
QString xmlNumber(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QByteArray odsContent(const OutputWorkbook& workbook)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(ns::office, QStringLiteral("office"));
    xml.writeNamespace(ns::style, QStringLiteral("style"));
    xml.writeNamespace(ns::text, QStringLiteral("text"));
    xml.writeNamespace(ns::table, QStringLiteral("table"));
    xml.writeNamespace(ns::fo, QStringLiteral("fo"));
    xml.writeNamespace(ns::number, QStringLiteral("number"));
    xml.writeStartElement(ns::office, QStringLiteral("document-content"));
    xml.writeAttribute(ns::office, QStringLiteral("version"), QStringLiteral("1.2"));

    // Styles: one bold heading style, one number style per count of decimals, one column
    // style per sheet and column.
    QSet<int> decimalCounts;
    for (const OutputSheet& sheet : workbook)
        for (int decimals : sheet.decimals)
            if (decimals >= 0)
                decimalCounts.insert(decimals);
    QList<int> sortedCounts = decimalCounts.values();
    std::sort(sortedCounts.begin(), sortedCounts.end());

    xml.writeStartElement(ns::office, QStringLiteral("automatic-styles"));
    for (int decimals : sortedCounts) {
        xml.writeStartElement(ns::number, QStringLiteral("number-style"));
        xml.writeAttribute(ns::style, QStringLiteral("name"), QStringLiteral("N%1").arg(decimals));
        xml.writeEmptyElement(ns::number, QStringLiteral("number"));
        xml.writeAttribute(ns::number, QStringLiteral("decimal-places"), QString::number(decimals));
        xml.writeAttribute(ns::number, QStringLiteral("min-integer-digits"), QStringLiteral("1"));
        xml.writeEndElement();
        xml.writeStartElement(ns::style, QStringLiteral("style"));
        xml.writeAttribute(ns::style, QStringLiteral("name"), QStringLiteral("ceN%1").arg(decimals));
        xml.writeAttribute(ns::style, QStringLiteral("family"), QStringLiteral("table-cell"));
        xml.writeAttribute(ns::style, QStringLiteral("data-style-name"), QStringLiteral("N%1").arg(decimals));
        xml.writeEndElement();
    }
    xml.writeStartElement(ns::style, QStringLiteral("style"));
    xml.writeAttribute(ns::style, QStringLiteral("name"), QStringLiteral("ceHeading"));
    xml.writeAttribute(ns::style, QStringLiteral("family"), QStringLiteral("table-cell"));
    xml.writeEmptyElement(ns::style, QStringLiteral("text-properties"));
    xml.writeAttribute(ns::fo, QStringLiteral("font-weight"), QStringLiteral("bold"));
    xml.writeAttribute(ns::style, QStringLiteral("font-weight-asian"), QStringLiteral("bold"));
    xml.writeAttribute(ns::style, QStringLiteral("font-weight-complex"), QStringLiteral("bold"));
    xml.writeEndElement();
    for (size_t s = 0; s < workbook.size(); ++s) {
        const std::vector<double> widths = columnWidths(workbook[s]);
        for (size_t c = 0; c < widths.size(); ++c) {
            xml.writeStartElement(ns::style, QStringLiteral("style"));
            xml.writeAttribute(ns::style, QStringLiteral("name"), QStringLiteral("co%1_%2").arg(s).arg(c));
            xml.writeAttribute(ns::style, QStringLiteral("family"), QStringLiteral("table-column"));
            xml.writeEmptyElement(ns::style, QStringLiteral("table-column-properties"));
            // The default font's digit is about 0.2 cm wide.
            xml.writeAttribute(ns::style, QStringLiteral("column-width"),
                               QString::number(widths[c] * 0.2, 'f', 3) + QStringLiteral("cm"));
            xml.writeEndElement();
        }
    }
    xml.writeEndElement(); // automatic-styles

    xml.writeStartElement(ns::office, QStringLiteral("body"));
    xml.writeStartElement(ns::office, QStringLiteral("spreadsheet"));
    for (size_t s = 0; s < workbook.size(); ++s) {
        const OutputSheet& sheet = workbook[s];
        xml.writeStartElement(ns::table, QStringLiteral("table"));
        xml.writeAttribute(ns::table, QStringLiteral("name"), sheet.name);
        const size_t cols = widestRow(sheet);
        for (size_t c = 0; c < cols; ++c) {
            xml.writeEmptyElement(ns::table, QStringLiteral("table-column"));
            xml.writeAttribute(ns::table, QStringLiteral("style-name"),
                               QStringLiteral("co%1_%2").arg(s).arg(c));
        }
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
            xml.writeStartElement(ns::table, QStringLiteral("table-row"));
            const auto& row = sheet.rows[r];
            for (size_t c = 0; c < row.size(); ++c) {
                const OutputCell& cell = row[c];
                xml.writeStartElement(ns::table, QStringLiteral("table-cell"));
                if (r == 0)
                    xml.writeAttribute(ns::table, QStringLiteral("style-name"), QStringLiteral("ceHeading"));
                else if (cell.kind == OutputCell::Kind::Number && decimalsOf(sheet, c) >= 0)
                    xml.writeAttribute(ns::table, QStringLiteral("style-name"),
                                       QStringLiteral("ceN%1").arg(decimalsOf(sheet, c)));
                if (cell.kind == OutputCell::Kind::Number) {
                    xml.writeAttribute(ns::office, QStringLiteral("value-type"), QStringLiteral("float"));
                    xml.writeAttribute(ns::office, QStringLiteral("value"), xmlNumber(cell.number));
                    writeParagraph(xml, cell.text);
                } else if (cell.kind == OutputCell::Kind::Text && !cell.text.isEmpty()) {
                    xml.writeAttribute(ns::office, QStringLiteral("value-type"), QStringLiteral("string"));
                    writeParagraph(xml, cell.text);
                }
                xml.writeEndElement(); // table-cell
            }
            xml.writeEndElement(); // table-row
        }
        xml.writeEndElement(); // table
    }
    xml.writeEndElement(); // spreadsheet
    xml.writeEndElement(); // body
    xml.writeEndElement(); // document-content
    xml.writeEndDocument();
    return bytes;
}

// The view settings that keep each sheet's first row in view.
QByteArray odsSettings(const OutputWorkbook& workbook)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    auto item = [&](const QString& name, const QString& type, const QString& value) {
        xml.writeStartElement(ns::config, QStringLiteral("config-item"));
        xml.writeAttribute(ns::config, QStringLiteral("name"), name);
        xml.writeAttribute(ns::config, QStringLiteral("type"), type);
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    xml.writeStartDocument();
    xml.writeNamespace(ns::office, QStringLiteral("office"));
    xml.writeNamespace(ns::config, QStringLiteral("config"));
    xml.writeStartElement(ns::office, QStringLiteral("document-settings"));
    xml.writeAttribute(ns::office, QStringLiteral("version"), QStringLiteral("1.2"));
    xml.writeStartElement(ns::office, QStringLiteral("settings"));
    xml.writeStartElement(ns::config, QStringLiteral("config-item-set"));
    xml.writeAttribute(ns::config, QStringLiteral("name"), QStringLiteral("ooo:view-settings"));
    xml.writeStartElement(ns::config, QStringLiteral("config-item-map-indexed"));
    xml.writeAttribute(ns::config, QStringLiteral("name"), QStringLiteral("Views"));
    xml.writeStartElement(ns::config, QStringLiteral("config-item-map-entry"));
    item(QStringLiteral("ViewId"), QStringLiteral("string"), QStringLiteral("view1"));
    xml.writeStartElement(ns::config, QStringLiteral("config-item-map-named"));
    xml.writeAttribute(ns::config, QStringLiteral("name"), QStringLiteral("Tables"));
    for (const OutputSheet& sheet : workbook) {
        if (sheet.rows.empty())
            continue;
        xml.writeStartElement(ns::config, QStringLiteral("config-item-map-entry"));
        xml.writeAttribute(ns::config, QStringLiteral("name"), sheet.name);
        item(QStringLiteral("HorizontalSplitMode"), QStringLiteral("short"), QStringLiteral("0"));
        item(QStringLiteral("VerticalSplitMode"), QStringLiteral("short"), QStringLiteral("2"));
        item(QStringLiteral("HorizontalSplitPosition"), QStringLiteral("int"), QStringLiteral("0"));
        item(QStringLiteral("VerticalSplitPosition"), QStringLiteral("int"), QStringLiteral("1"));
        item(QStringLiteral("ActiveSplitRange"), QStringLiteral("short"), QStringLiteral("2"));
        item(QStringLiteral("PositionLeft"), QStringLiteral("int"), QStringLiteral("0"));
        item(QStringLiteral("PositionRight"), QStringLiteral("int"), QStringLiteral("0"));
        item(QStringLiteral("PositionTop"), QStringLiteral("int"), QStringLiteral("0"));
        item(QStringLiteral("PositionBottom"), QStringLiteral("int"), QStringLiteral("1"));
        xml.writeEndElement();
    }
    xml.writeEndElement(); // Tables
    xml.writeEndElement(); // map entry
    xml.writeEndElement(); // Views
    xml.writeEndElement(); // config-item-set
    xml.writeEndElement(); // settings
    xml.writeEndElement(); // document-settings
    xml.writeEndDocument();
    return bytes;
}

QByteArray odsManifest()
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeNamespace(ns::manifest, QStringLiteral("manifest"));
    xml.writeStartElement(ns::manifest, QStringLiteral("manifest"));
    xml.writeAttribute(ns::manifest, QStringLiteral("version"), QStringLiteral("1.2"));
    auto entry = [&](const QString& path, const QString& type) {
        xml.writeEmptyElement(ns::manifest, QStringLiteral("file-entry"));
        xml.writeAttribute(ns::manifest, QStringLiteral("full-path"), path);
        if (path == u'/')
            xml.writeAttribute(ns::manifest, QStringLiteral("version"), QStringLiteral("1.2"));
        xml.writeAttribute(ns::manifest, QStringLiteral("media-type"), type);
    };
    entry(QStringLiteral("/"), odsMimeType);
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("settings.xml"), QStringLiteral("text/xml"));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// A zip archive built in memory through libzip.
class ZipInMemory
{
public:
    ZipInMemory()
    {
        zip_error_init(&m_error);
        m_source = zip_source_buffer_create(nullptr, 0, 0, &m_error);
        if (!m_source)
            fail();
        zip_source_keep(m_source);
        m_archive = zip_open_from_source(m_source, ZIP_TRUNCATE, &m_error);
        if (!m_archive) {
            zip_source_free(m_source);
            m_source = nullptr;
            fail();
        }
    }
    ~ZipInMemory()
    {
        if (m_archive)
            zip_discard(m_archive);
        if (m_source)
            zip_source_free(m_source);
        zip_error_fini(&m_error);
    }
    ZipInMemory(const ZipInMemory&) = delete;
    ZipInMemory& operator=(const ZipInMemory&) = delete;

    // The data must live until finish().
    void add(const char* name, const QByteArray& data, bool compress)
    {
        zip_source_t* source = zip_source_buffer(m_archive, data.constData(), zip_uint64_t(data.size()), 0);
        if (!source)
            failArchive();
        const zip_int64_t index = zip_file_add(m_archive, name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            failArchive();
        }
        if (zip_set_file_compression(m_archive, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     0) != 0)
            failArchive();
    }

    QByteArray finish()
    {
        if (zip_close(m_archive) != 0)
            failArchive();
        m_archive = nullptr;
        if (zip_source_open(m_source) != 0)
            failSource();
        QByteArray bytes;
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_source_read(m_source, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(got));
        zip_source_close(m_source);
        if (got < 0)
            failSource();
        return bytes;
    }

private:
    [[noreturn]] void fail() { throw Error(message(QString::fromUtf8(zip_error_strerror(&m_error)))); }
    [[noreturn]] void failArchive() { throw Error(message(QString::fromUtf8(zip_strerror(m_archive)))); }
    [[noreturn]] void failSource()
    {
        throw Error(message(QString::fromUtf8(zip_error_strerror(zip_source_error(m_source)))));
    }
    static QString message(const QString& why) { return QStringLiteral("libzip: %1").arg(why); }

    zip_error_t m_error;
    zip_source_t* m_source = nullptr;
    zip_t* m_archive = nullptr;
};

QByteArray odsBytes(const OutputWorkbook& workbook)
{
    const QByteArray mimetype = odsMimeType.toUtf8();
    const QByteArray manifest = odsManifest();
    const QByteArray content = odsContent(workbook);
    const QByteArray settings = odsSettings(workbook);
    ZipInMemory zip;
    // The mimetype comes first and uncompressed, so the type can be read at a fixed place.
    zip.add("mimetype", mimetype, false);
    zip.add("META-INF/manifest.xml", manifest, true);
    zip.add("content.xml", content, true);
    zip.add("settings.xml", settings, true);
    return zip.finish();
}

// ---- Worksheet names -------------------------------------------------------------------

QString cutToLength(const QString& text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    qsizetype cut = length;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut; // never split a character in two
    return text.left(cut);
}

QString sheetNameFromFile(const QString& path)
{
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name)
        if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\' ||
            c.category() == QChar::Other_Control)
            c = u'_';
    if (name.startsWith(u'\''))
        name[0] = u'_';
    name = cutToLength(name, maxSheetNameLength);
    if (name.endsWith(u'\''))
        name[name.size() - 1] = u'_';
    if (name.trimmed().isEmpty())
        name = QStringLiteral("Planilha");
    return name;
}

} // namespace

std::optional<OutputFormat> outputFormatFor(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx")
        return OutputFormat::Xlsx;
    if (suffix == u"ods")
        return OutputFormat::Ods;
    if (suffix == u"csv")
        return OutputFormat::Csv;
    return std::nullopt;
}

QString extensionOf(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Xlsx:
        return QStringLiteral(".xlsx");
    case OutputFormat::Ods:
        return QStringLiteral(".ods");
    case OutputFormat::Csv:
        break;
    }
    return QStringLiteral(".csv");
}

OutputSheet estimatesSheet(const CellStore& cells, QChar decimalSeparator, const QString& name)
{
    OutputSheet sheet;
    sheet.name = name;
    sheet.decimals.assign(EstimatesColumnCount, figureDecimals);
    for (int col = 0; col <= 3; ++col)
        sheet.decimals[size_t(col)] = -1; // the name and the means as they were imported
    sheet.rows.reserve(size_t(cells.rowCount()));
    for (int row = 0; row < cells.rowCount(); ++row) {
        std::vector<OutputCell> out;
        out.reserve(EstimatesColumnCount);
        for (int col = 0; col < EstimatesColumnCount; ++col) {
            const QStringView text = cells.cell(col, row);
            if (text.isEmpty()) {
                out.emplace_back();
                continue;
            }
            if (row > 0 && col > 0) {
                try {
                    const double value = double(parseNumber(text, decimalSeparator));
                    if (std::isfinite(value)) {
                        out.push_back(OutputCell::fromNumber(text.toString(), value));
                        continue;
                    }
                } catch (const EConvertError&) {
                    // Kept as the text it is.
                }
            }
            out.push_back(OutputCell::fromText(text.toString()));
        }
        sheet.rows.push_back(std::move(out));
    }
    return sheet;
}

OutputSheet analysisSheet(const CellStore& grid, QChar decimalSeparator,
                          const std::optional<TrialError>& error, const QString& name)
{
    const CellStore table = analysisTable(grid, decimalSeparator, error);
    OutputSheet sheet;
    sheet.name = name;
    sheet.decimals.assign(size_t(table.colCount()), figureDecimals);
    sheet.decimals[0] = -1;
    sheet.rows.reserve(size_t(table.rowCount()));
    for (int row = 0; row < table.rowCount(); ++row) {
        std::vector<OutputCell> out;
        out.reserve(size_t(table.colCount()));
        for (int col = 0; col < table.colCount(); ++col) {
            const QStringView text = table.cell(col, row);
            if (row > 0 && col > 0 && text != undefinedFigureText)
                out.push_back(OutputCell::fromNumber(text.toString(), double(parseNumber(text, decimalSeparator))));
            else
                out.push_back(OutputCell::fromText(text.toString()));
        }
        sheet.rows.push_back(std::move(out));
    }
    return sheet;
}

QStringList worksheetNamesFor(const QStringList& paths)
{
    QStringList names;
    QSet<QString> taken; // case-folded, as the spreadsheet compares them
    // Excel keeps this name for itself.
    taken.insert(QStringLiteral("history"));
    for (const QString& path : paths) {
        const QString base = sheetNameFromFile(path);
        QString name = base;
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            QString cut = cutToLength(base, maxSheetNameLength - suffix.size());
            while (cut.endsWith(u' '))
                cut.chop(1);
            name = cut + suffix;
        }
        taken.insert(name.toCaseFolded());
        names << name;
    }
    return names;
}

QChar csvSeparatorFor(QChar decimalSeparator)
{
    return decimalSeparator == u',' ? u';' : u',';
}

QString csvText(const CellStore& cells, QChar separator)
{
    return csvRows(cells.rowCount(), cells.colCount(), separator,
                   [&](int col, int row) { return cells.cell(col, row); });
}

QString csvText(const OutputSheet& sheet, QChar separator)
{
    static const QString empty;
    return csvRows(int(sheet.rows.size()), int(widestRow(sheet)), separator,
                   [&](int col, int row) -> const QString& {
                       const auto& cells = sheet.rows[size_t(row)];
                       return size_t(col) < cells.size() ? cells[size_t(col)].text : empty;
                   });
}

namespace {

// Internal failures carry only their reason; the public functions say what failed.
QByteArray bytesOf(OutputFormat format, const OutputWorkbook& workbook, QChar decimalSeparator)
{
    if (workbook.empty())
        throw Error(QStringLiteral("não há planilha a gravar"));
    switch (format) {
    case OutputFormat::Xlsx:
        return xlsxBytes(workbook);
    case OutputFormat::Ods:
        return odsBytes(workbook);
    case OutputFormat::Csv:
        break;
    }
    return "\xEF\xBB\xBF" + csvText(workbook.front(), csvSeparatorFor(decimalSeparator)).toUtf8();
}

} // namespace

QByteArray workbookBytes(OutputFormat format, const OutputWorkbook& workbook, QChar decimalSeparator)
{
    try {
        return bytesOf(format, workbook, decimalSeparator);
    } catch (const Error& e) {
        throw Error(QStringLiteral("Não foi possível montar o arquivo: %1").arg(e.message()));
    }
}

void writeWorkbook(QIODevice& device, OutputFormat format, const OutputWorkbook& workbook,
                   QChar decimalSeparator)
{
    const QByteArray bytes = workbookBytes(format, workbook, decimalSeparator);
    // A device may take part of the bytes at a time; it fails when it takes none.
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            throw Error(QStringLiteral("Não foi possível gravar: %1").arg(device.errorString()));
        done += qsizetype(written);
    }
}

void saveWorkbook(const QString& path, OutputFormat format, const OutputWorkbook& workbook,
                  QChar decimalSeparator)
{
    const QString shown = QDir::toNativeSeparators(path);
    auto failure = [&](const QString& why) {
        return Error(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(shown, why));
    };
    // Made before the file is touched: a workbook that cannot be made changes nothing.
    QByteArray bytes;
    try {
        bytes = bytesOf(format, workbook, decimalSeparator);
    } catch (const Error& e) {
        throw failure(e.message());
    }
    if (QFileInfo(path).isDir())
        throw failure(QStringLiteral("é uma pasta"));
    QSaveFile file(path); // a temporary file beside the target, renamed over it on commit
    if (!file.open(QIODevice::WriteOnly))
        throw failure(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw failure(why);
    }
    if (!file.commit())
        throw failure(file.errorString());
}

} // namespace varnel::report
