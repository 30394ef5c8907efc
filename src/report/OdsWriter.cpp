// SPDX-License-Identifier: GPL-3.0-or-later
// The .ods writer: the OpenDocument parts written with QXmlStreamWriter, zipped by libzip.

#include "report/WriterParts.h"

#include "core/Errors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <QBuffer>
#include <QLocale>
#include <QSet>
#include <QXmlStreamWriter>
#include <zip.h>

namespace varnel::report::detail {
namespace {

namespace ns {
// QXmlStreamWriter matches names by these URIs, not by prefix. The prefixes are bound with
// writeNamespace in writeHead, odsSettings and odsManifest, and a URI used without that gets a
// generated prefix.
const QString office = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString style = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString text = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString table = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString fo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString number = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString manifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
const QString config = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:config:1.0");
} // namespace ns

// Used twice, as the bytes of the mimetype entry and as the media type of the manifest's root
// entry, so the two cannot disagree.
const QString odsMimeType = QStringLiteral("application/vnd.oasis.opendocument.spreadsheet");

bool xmlAllowed(char32_t c)
{
    // The character ranges of XML 1.0. The surrogates D800 to DFFF, U+FFFE, U+FFFF and the control
    // characters other than tab, LF and CR fall outside; U+0007, for example, gives false and
    // writeParagraph puts U+FFFD in its place.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A paragraph's text the way ODF keeps white space: a single space between words as it is,
// every other run of spaces as <text:s>, tabs as <text:tab>, line breaks as
// <text:line-break>. Characters XML cannot carry become U+FFFD.
void writeParagraph(QXmlStreamWriter& xml, const QString& value)
{
    // Most texts (every number) need none of that: single spaces between words, nothing XML
    // cannot carry. They go out whole, as the loop below would write them.
    const auto plain = [&] {
        // Testing for empty first makes front() and back() valid. Refusing a space at the end also
        // keeps value[i + 1] below in range: when c is a space, i cannot be the last index.
        if (value.isEmpty() || value.front() == u' ' || value.back() == u' ')
            return false;
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t c = value[i].unicode();
            // This works on UTF-16 units, so it turns down both halves of a valid surrogate pair
            // as well. Such a text is not wrong, it just takes the loop below, which looks at
            // whole code points.
            if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE || (c == u' ' && value[i + 1] == u' '))
                return false;
        }
        return true;
    };
    if (plain()) {
        xml.writeTextElement(ns::text, QStringLiteral("p"), value);
        return;
    }
    xml.writeStartElement(ns::text, QStringLiteral("p"));
    QString run;
    int spaces = 0;
    // False at the start of the paragraph and again after a tab or line break, where a plain space
    // would be dropped by a reader and must become <text:s>.
    bool afterText = false; // a run of spaces follows ordinary text
    // Ordinary text gathers in `run` and must go out before the next element is written, or the
    // text and the element would change places.
    auto writeRun = [&] {
        if (!run.isEmpty())
            xml.writeCharacters(run);
        run.clear();
    };
    // Writes out the pending text first, then one element for the whole run of spaces. The count
    // is left out for a single space, since text:c is 1 by default.
    auto writeSpaces = [&](int count) {
        if (count <= 0)
            return;
        writeRun();
        xml.writeEmptyElement(ns::text, QStringLiteral("s"));
        if (count > 1)
            xml.writeAttribute(ns::text, QStringLiteral("c"), QString::number(count));
    };
    // As UCS-4 a character beyond U+FFFF is one code, so xmlAllowed judges it whole and not as two
    // surrogates.
    const QList<uint> codes = value.toUcs4();
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const char32_t c = codes[i];
        if (c == u' ') {
            ++spaces;
            continue;
        }
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            // Spaces before a tab or break go entirely into <text:s>, even after text: "a", space,
            // tab gives "a", <text:s/>, <text:tab/>.
            writeSpaces(spaces);
            // Needed when there were no spaces: writeSpaces(0) returns before it writes the
            // pending text.
            writeRun();
            if (c == u'\t') {
                xml.writeEmptyElement(ns::text, QStringLiteral("tab"));
            } else {
                // CR LF counts as one line break, so the LF is skipped; a lone CR or a lone LF is
                // a break of its own.
                if (c == u'\r' && i + 1 < codes.size() && codes[i + 1] == u'\n')
                    ++i;
                xml.writeEmptyElement(ns::text, QStringLiteral("line-break"));
            }
            spaces = 0;
            afterText = false;
            continue;
        }
        if (spaces > 0) {
            // The first space after text stays a character and only the rest become an element.
            // "a", three spaces, "b" gives the run "a ", then <text:s text:c="2"/>, then "b".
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
    // With no trailing spaces the last text is still pending here. An empty value reaches this
    // point with nothing gathered and yields an empty paragraph.
    writeRun();
    xml.writeEndElement();
}

// The shortest decimal text that reads back as the same double, with a full stop.
QString xmlNumber(double value)
{
    // QString::number ignores the user's locale, so the decimal separator of the grid's texts
    // never reaches the value attribute.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// content.xml, written a piece at a time (the head, then one row after another, then the
// end), so that the package deflates it as it is made and never holds it whole.
class ContentWriter
{
public:
    // Keeps references to the workbook and the device, so both must outlive the writer.
    ContentWriter(const OutputWorkbook& workbook, QIODevice& out) : m_workbook(workbook), m_xml(&out) {}

    // Writes the next piece; false once the whole document is written.
    bool writeNext()
    {
        // Each call does one step and returns true even when that step was the last. One sheet of
        // two rows takes five calls that return true (head with the table's start, row 0, row 1,
        // table end, tail), and the sixth returns false.
        switch (m_step) {
        case Step::Head:
            writeHead();
            m_step = Step::Rows;
            // An empty workbook opens no table; the next call finds m_sheet equal to the size and
            // goes straight to the tail.
            if (!m_workbook.empty())
                startTable(0);
            return true;
        case Step::Rows:
            if (m_sheet == m_workbook.size()) {
                writeTail();
                m_step = Step::Done;
            } else if (m_row < m_workbook[m_sheet].rowCount()) {
                writeRow(m_workbook[m_sheet], m_row++);
            } else {
                // Reached for a sheet without rows too, whose table was opened and is closed here
                // with its columns alone. The row index must return to 0 before the next sheet
                // starts.
                m_xml.writeEndElement(); // table
                m_row = 0;
                if (++m_sheet < m_workbook.size())
                    startTable(m_sheet);
            }
            return true;
        case Step::Done:
            break;
        }
        return false;
    }

private:
    enum class Step { Head, Rows, Done };

    void writeHead()
    {
        QXmlStreamWriter& xml = m_xml;
        const OutputWorkbook& workbook = m_workbook;
        xml.writeStartDocument();
        // Namespaces declared before the first start element are written on that element, so the
        // root carries the prefixes for the whole document.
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
        // The styles stand before the body in content.xml, so the decimal counts in use must be
        // known before the first row is written. writeRow refers to "ceN" styles by name, and a
        // count missed here would leave it naming a style that does not exist. Negative counts
        // mean the general format and get no style.
        for (const OutputSheet& sheet : workbook) {
            for (int decimals : sheet.decimals)
                if (decimals >= 0)
                    decimalCounts.insert(decimals);
            for (const auto& row : sheet.rows) // held rows only: a made row takes its columns'
                for (size_t c = 0; c < row.size(); ++c)
                    if (row[c].kind == OutputCell::Kind::Number && decimalsOf(sheet, c, row[c]) >= 0)
                        decimalCounts.insert(decimalsOf(sheet, c, row[c]));
        }
        // A QSet has no fixed order; sorting makes the same workbook give the same styles in the
        // same order.
        QList<int> sortedCounts = decimalCounts.values();
        std::sort(sortedCounts.begin(), sortedCounts.end());

        xml.writeStartElement(ns::office, QStringLiteral("automatic-styles"));
        // Each count makes a pair: for 4 decimals the number style "N4" and the cell style "ceN4",
        // which points to it through data-style-name. Cells name only the second.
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
        // Style names are built from the sheet's and the column's index, "co0_2" for the third
        // column of the first sheet, so sheets with different widths do not clash. startTable
        // builds the same names.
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
        // Three elements stay open from here (document-content, body and spreadsheet) for
        // writeTail to close after the last table.
        xml.writeStartElement(ns::office, QStringLiteral("spreadsheet"));
    }

    void startTable(size_t s)
    {
        QXmlStreamWriter& xml = m_xml;
        const OutputSheet& sheet = m_workbook[s];
        xml.writeStartElement(ns::table, QStringLiteral("table"));
        xml.writeAttribute(ns::table, QStringLiteral("name"), sheet.name);
        // The columns are declared before the rows, so the widest row must be known without having
        // written any of them.
        const size_t cols = widestRow(sheet);
        for (size_t c = 0; c < cols; ++c) {
            xml.writeEmptyElement(ns::table, QStringLiteral("table-column"));
            xml.writeAttribute(ns::table, QStringLiteral("style-name"),
                               QStringLiteral("co%1_%2").arg(s).arg(c));
        }
    }

    void writeRow(const OutputSheet& sheet, size_t r)
    {
        QXmlStreamWriter& xml = m_xml;
        xml.writeStartElement(ns::table, QStringLiteral("table-row"));
        // The reference points into the sheet's held rows or into m_scratch, and in the second
        // case lasts only until the next row is made. Reusing m_scratch spares an allocation for
        // each row.
        const auto& row = sheet.row(r, m_scratch);
        for (size_t c = 0; c < row.size(); ++c) {
            const OutputCell& cell = row[c];
            xml.writeStartElement(ns::table, QStringLiteral("table-cell"));
            // The heading style wins over a number style, so a number in row 0 is bold and takes
            // no decimals from its column.
            if (r == 0)
                xml.writeAttribute(ns::table, QStringLiteral("style-name"), QStringLiteral("ceHeading"));
            else if (cell.kind == OutputCell::Kind::Number && decimalsOf(sheet, c, cell) >= 0)
                xml.writeAttribute(ns::table, QStringLiteral("style-name"),
                                   QStringLiteral("ceN%1").arg(decimalsOf(sheet, c, cell)));
            if (cell.kind == OutputCell::Kind::Number) {
                xml.writeAttribute(ns::office, QStringLiteral("value-type"), QStringLiteral("float"));
                // The attribute holds the value at full precision, while the paragraph holds the
                // text as the grid shows it; a figure shown with four decimals keeps the digits
                // beyond them.
                xml.writeAttribute(ns::office, QStringLiteral("value"), xmlNumber(cell.number));
                writeParagraph(xml, cell.text);
            } else if (cell.kind == OutputCell::Kind::Text && !cell.text.isEmpty()) {
                xml.writeAttribute(ns::office, QStringLiteral("value-type"), QStringLiteral("string"));
                writeParagraph(xml, cell.text);
            }
            // An Empty cell, or a Text cell with no text, still gets its element without type or
            // paragraph, which keeps the cells after it in their columns.
            xml.writeEndElement(); // table-cell
        }
        xml.writeEndElement(); // table-row
    }

    void writeTail()
    {
        // The tables are already closed by writeNext, so only the three elements left open by
        // writeHead remain.
        m_xml.writeEndElement(); // spreadsheet
        m_xml.writeEndElement(); // body
        m_xml.writeEndElement(); // document-content
        m_xml.writeEndDocument();
    }

    const OutputWorkbook& m_workbook;
    QXmlStreamWriter m_xml;
    Step m_step = Step::Head;
    // The sheet being written; equal to the workbook's size once the last table is closed, which
    // tells writeNext to write the tail.
    size_t m_sheet = 0;
    // The next row of that sheet to write.
    size_t m_row = 0;
    std::vector<OutputCell> m_scratch; // a made row
};

// content.xml as libzip reads it: made a piece at a time while it is deflated. Nothing
// may be thrown through libzip: a failure becomes the source's error.
class ContentSource
{
public:
    explicit ContentSource(const OutputWorkbook& workbook) : m_workbook(workbook) { zip_error_init(&m_error); }
    ~ContentSource() { zip_error_fini(&m_error); }
    // libzip holds this object's address as its user data, so a copy would not be the one it
    // calls.
    ContentSource(const ContentSource&) = delete;
    ContentSource& operator=(const ContentSource&) = delete;

    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        // `self` is the pointer ZipInMemory::add gave to zip_source_function.
        return static_cast<ContentSource*>(self)->handle(data, length, command);
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            // Opening starts the document afresh, whatever an earlier reading left behind. The
            // writer goes before its device is closed, and the buffer must be closed for setBuffer
            // to take effect.
            m_writer.reset();
            m_buffer.close();
            m_pending.clear();
            m_taken = 0;
            m_buffer.setBuffer(&m_pending);
            m_buffer.open(QIODevice::WriteOnly);
            m_writer.emplace(m_workbook, m_buffer);
            return 0;
        case ZIP_SOURCE_READ:
            try {
                // What was handed out goes; the rest (part of a row) moves to the front.
                m_pending.remove(0, m_taken);
                m_taken = 0;
                // Removing bytes from m_pending does not move the buffer's own position. Without
                // this the next row would be written at the old offset and leave a gap.
                m_buffer.seek(m_pending.size());
                // Pieces are added until the request can be filled or the document ends. If 8192
                // bytes are asked for and a row brings m_pending to 8500, then 8192 go out now and
                // the other 308 open the next read.
                while (zip_uint64_t(m_pending.size()) < length && m_writer->writeNext()) {
                }
            } catch (...) {
                // Whatever was thrown is reported as a memory error. The -1 makes libzip ask for
                // it with ZIP_SOURCE_ERROR, and it comes back to C++ as the Error thrown by
                // finish().
                zip_error_set(&m_error, ZIP_ER_MEMORY, 0);
                return -1;
            }
            // Once the document is written and m_pending is used up this is 0, which libzip takes
            // as the end of the data.
            m_taken = qsizetype(std::min<zip_uint64_t>(length, zip_uint64_t(m_pending.size())));
            std::memcpy(data, m_pending.constData(), std::size_t(m_taken));
            return m_taken;
        case ZIP_SOURCE_CLOSE:
            m_writer.reset();
            m_buffer.close();
            m_pending = QByteArray();
            return 0;
        case ZIP_SOURCE_STAT:
            zip_stat_init(static_cast<zip_stat_t*>(data)); // the size is known only at the end
            return sizeof(zip_stat_t);
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        case ZIP_SOURCE_FREE:
            // Nothing to release: the object belongs to odsBytes, not to libzip.
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The -1 ends the argument list. No seek command is named, so libzip can only read
            // this source from front to back; a command handled above must be listed here to be
            // used.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                                  ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    const OutputWorkbook& m_workbook;
    zip_error_t m_error;
    QByteArray m_pending;
    qsizetype m_taken = 0; // of m_pending, handed out by the last read
    QBuffer m_buffer;
    // Declared last and so destroyed first, while the buffer it writes to still exists.
    std::optional<ContentWriter> m_writer;
};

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
        // A sheet without rows has no heading to freeze.
        if (sheet.rowCount() == 0)
            continue;
        xml.writeStartElement(ns::config, QStringLiteral("config-item-map-entry"));
        // The settings find their sheet by name, so this must be the same text startTable gives to
        // the table.
        xml.writeAttribute(ns::config, QStringLiteral("name"), sheet.name);
        item(QStringLiteral("HorizontalSplitMode"), QStringLiteral("short"), QStringLiteral("0"));
        item(QStringLiteral("VerticalSplitMode"), QStringLiteral("short"), QStringLiteral("2"));
        item(QStringLiteral("HorizontalSplitPosition"), QStringLiteral("int"), QStringLiteral("0"));
        // The split stands after one row, and PositionBottom below starts the lower part at row 1,
        // so the heading is not shown a second time there.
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
        // The root entry stands for the whole document, so it alone repeats the version.
        if (path == u'/')
            xml.writeAttribute(ns::manifest, QStringLiteral("version"), QStringLiteral("1.2"));
        xml.writeAttribute(ns::manifest, QStringLiteral("media-type"), type);
    };
    // The entries must match the parts odsBytes adds: a new part needs a line here as well. The
    // mimetype and the manifest itself are not listed.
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
    // zlib's own default, which LibreOffice writes with too: libzip's default, the
    // strongest, takes several times as long on a large sheet for a few percent.
    static constexpr zip_uint32_t deflateLevel = 6;

    ZipInMemory()
    {
        zip_error_init(&m_error);
        m_source = zip_source_buffer_create(nullptr, 0, 0, &m_error);
        if (!m_source)
            fail();
        // zip_open_from_source takes over one reference, which zip_close gives up. This second one
        // keeps the finished bytes readable in finish() after the archive is gone.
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
        // Still set only when finish() was not reached or zip_close failed; the archive is then
        // dropped unwritten. Its source reference goes with it, and the one kept by the
        // constructor is released next.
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
        // libzip refers to the bytes without copying them and reads them in zip_close; the final 0
        // tells it not to free them.
        add(name, zip_source_buffer(m_archive, data.constData(), zip_uint64_t(data.size()), 0), compress);
    }
    // Made by the source as it is read; the source must live until finish().
    void add(const char* name, ContentSource& source, bool compress)
    {
        add(name, zip_source_function(m_archive, ContentSource::callback, &source), compress);
    }

private:
    void add(const char* name, zip_source_t* source, bool compress)
    {
        if (!source)
            failArchive();
        // From a successful call on the archive owns the source. On failure it stays with the
        // caller, hence the zip_source_free below.
        const zip_int64_t index = zip_file_add(m_archive, name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            failArchive();
        }
        if (zip_set_file_compression(m_archive, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                     compress ? deflateLevel : 0) != 0)
            failArchive();
    }

public:
    QByteArray finish()
    {
        // The real work happens here: zip_close reads the sources, which makes the rows of
        // content.xml, deflates them and writes the archive into m_source. Call it once, after the
        // last add().
        if (zip_close(m_archive) != 0)
            failArchive();
        // A successful zip_close has freed the archive, so the destructor must not discard it.
        // After a failure it still exists, which failArchive needs for its message.
        m_archive = nullptr;
        if (zip_source_open(m_source) != 0)
            failSource();
        QByteArray bytes;
        char buffer[65536];
        zip_int64_t got;
        // Ends on 0 at the end of the data or on a negative value for an error, told apart after
        // the source is closed.
        while ((got = zip_source_read(m_source, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, qsizetype(got));
        zip_source_close(m_source);
        if (got < 0)
            failSource();
        return bytes;
    }

private:
    // Three places hold errors: m_error for creating and opening, the archive for adding and
    // closing, the source for reading back. Each text is copied into a QString before the throw
    // unwinds and frees its owner.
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

} // namespace

QByteArray odsBytes(const OutputWorkbook& workbook)
{
    const QByteArray mimetype = odsMimeType.toUtf8();
    const QByteArray manifest = odsManifest();
    // The parts are declared before `zip` so that they are destroyed after it, also when an Error
    // is thrown, since the archive points to them until it is closed or discarded.
    ContentSource content(workbook);
    const QByteArray settings = odsSettings(workbook);
    ZipInMemory zip;
    // The mimetype comes first and uncompressed, so the type can be read at a fixed place.
    zip.add("mimetype", mimetype, false);
    // Entries are stored in the order they are added. Nothing of content.xml exists yet at its
    // add(): its rows are made during finish(), so the workbook, and a grid its rows are made
    // from, must stay unchanged until then.
    zip.add("META-INF/manifest.xml", manifest, true);
    zip.add("content.xml", content, true);
    zip.add("settings.xml", settings, true);
    return zip.finish();
}

} // namespace varnel::report::detail
