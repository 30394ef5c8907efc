// SPDX-License-Identifier: GPL-3.0-or-later
// The .xlsx writer, through libxlsxwriter; the package it makes is read back whole.

#include "report/WriterParts.h"

#include "core/Errors.h"

#include <clocale>
#include <locale.h>
#include <map>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <libxml/parser.h>
#include <xlsxwriter.h>
#include <zip.h>

namespace varnel::report::detail {
namespace {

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

// One member of the package streamed through libxml2 without callbacks: well-formed to
// its end or not. Nothing is kept but the parser's state.
class WellFormedCheck
{
public:
    WellFormedCheck()
    {
        xmlInitParser(); // once per process; again costs nothing
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.serror = [](void*, xmlErrorPtr) {};
        m_parser = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
        if (m_parser)
            xmlCtxtUseOptions(m_parser, XML_PARSE_NONET | XML_PARSE_HUGE);
    }
    ~WellFormedCheck() { xmlFreeParserCtxt(m_parser); }
    WellFormedCheck(const WellFormedCheck&) = delete;
    WellFormedCheck& operator=(const WellFormedCheck&) = delete;

    bool feed(const char* data, int size, bool last)
    {
        return m_parser && xmlParseChunk(m_parser, data, size, last) == 0 && m_parser->wellFormed;
    }

private:
    xmlParserCtxtPtr m_parser = nullptr;
};

} // namespace

// libxlsxwriter does not notice every failed write: with the disk full, its temporary
// parts are cut short and it still reports success, so the package is read back.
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
        const QByteArray name = zip_get_name(archive, zip_uint64_t(i), 0);
        const bool xml = name.endsWith(".xml") || name.endsWith(".rels");
        WellFormedCheck check;
        char buffer[65536];
        zip_int64_t got = -1;
        while (whole && (got = zip_fread(member, buffer, sizeof buffer)) > 0)
            whole = !xml || check.feed(buffer, int(got), false);
        whole = whole && got == 0 && (!xml || check.feed(buffer, 0, true));
        whole = zip_fclose(member) == 0 && whole;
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
    // Rows go out as they are written, so a sheet of millions of cells never sits in
    // libxlsxwriter's memory whole; its texts are written in the cells (inline strings).
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray temporaryFolder = QFile::encodeName(QDir::tempPath());
    options.tmpdir = const_cast<char*>(temporaryFolder.constData());
    lxw_workbook* book = workbook_new_opt(fileName.constData(), &options);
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
            std::vector<OutputCell> scratch;
            ColumnWidths columns; // measured as the rows go by: a made row is made once
            for (size_t r = 0; r < sheet.rowCount(); ++r) {
                const auto& row = sheet.row(r, scratch);
                columns.widen(row);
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
                                                     format ? format
                                                            : numberFormat(decimalsOf(sheet, c, cell))));
                        break;
                    }
                }
            }
            const std::vector<double> widths = columns.widths();
            for (size_t c = 0; c < widths.size(); ++c)
                check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr));
            if (sheet.rowCount() != 0)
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

} // namespace varnel::report::detail
