// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/GridWriter.h"

#include "report/Utf8Stream.h"
#include "report/WriterParts.h"
#include "stats/Analysis.h"
#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"

#include <cmath>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QSet>

#include <memory>

namespace varnel::report {
namespace {

// Builds the sheets for export, names them, and turns a workbook into bytes for a device or a
// file. The sheets of estimates and analyses hold no rows at first: each carries a makeRow
// function that makes one row on demand from a cell store, so that store has to live as long as
// the sheet is used. All writing passes through one function that picks the format and finishes
// the bytes in memory before the device or file is touched. Failures inside it carry a bare
// reason, and the public functions wrap that reason in their own message.
constexpr int figureDecimals = 4;
constexpr qsizetype maxSheetNameLength = 31; // Excel's limit, in UTF-16 units

// The result may be one unit shorter than asked: if a surrogate pair straddles a limit of 31, 30
// units are kept.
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
    // Only the last extension goes: "campo.v2.csv" gives "campo.v2".
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name)
        if (c == u'[' || c == u']' || c == u':' || c == u'*' || c == u'?' || c == u'/' || c == u'\\' ||
            c.category() == QChar::Other_Control)
            c = u'_';
    if (name.startsWith(u'\''))
        name[0] = u'_';
    name = cutToLength(name, maxSheetNameLength);
    // Checked after the cut, since shortening can turn an inner apostrophe into the last
    // character.
    if (name.endsWith(u'\''))
        name[name.size() - 1] = u'_';
    if (name.trimmed().isEmpty())
        name = QStringLiteral("Planilha");
    return name;
}

} // namespace

std::optional<OutputFormat> outputFormatFor(const QString& path)
{
    // Only the last extension counts, in either case: "A.XLSX" is a workbook, while "a.csv.bak"
    // has no format.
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

// The rows are made later from `cells` by reference, so the caller must keep the store alive and
// unmoved for as long as the sheet is used. The overload taking an rvalue hands that duty to the
// sheet.
OutputSheet estimatesSheet(const CellStore& cells, QChar decimalSeparator, const QString& name)
{
    OutputSheet sheet;
    sheet.name = name;
    sheet.decimals.assign(EstimatesColumnCount, figureDecimals);
    for (int col = 0; col <= 3; ++col)
        sheet.decimals[size_t(col)] = -1; // the name and the means as they were imported
    sheet.madeRowCount = size_t(cells.rowCount());
    sheet.madeColumnCount = EstimatesColumnCount;
    sheet.makeRow = [&cells, decimalSeparator](size_t r, std::vector<OutputCell>& out) {
        const int row = int(r);
        for (int col = 0; col < EstimatesColumnCount; ++col) {
            const CellText text = cells.cell(col, row);
            if (text.isEmpty()) {
                out.emplace_back();
                continue;
            }
            // Row 0 holds the headings and column 0 the names, so they stay text even when they
            // look like numbers. Elsewhere a field that does not parse, or is not finite as a
            // double, also falls through to the text cell below.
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
    };
    return sheet;
}

OutputSheet estimatesSheet(CellStore&& cells, QChar decimalSeparator, const QString& name)
{
    // The inner makeRow refers to the store by reference, so the store is put on the heap, where
    // its address stays fixed when the sheet is moved. The new makeRow holds the shared pointer
    // along with the inner function, and copies of it share the one store.
    auto kept = std::make_shared<const CellStore>(std::move(cells));
    OutputSheet sheet = estimatesSheet(*kept, decimalSeparator, name);
    sheet.makeRow = [kept, make = std::move(sheet.makeRow)](size_t r, std::vector<OutputCell>& out) {
        make(r, out);
    };
    return sheet;
}

namespace {

// The table is the sheet's own: it lives as long as the sheet.
OutputSheet analysisSheetOf(CellStore table, QChar decimalSeparator, const QString& name)
{
    OutputSheet sheet;
    sheet.name = name;
    // The table's sizes are read here, before the store is moved into makeRow.
    sheet.decimals.assign(size_t(table.colCount()), figureDecimals);
    sheet.decimals[0] = -1;
    sheet.madeRowCount = size_t(table.rowCount());
    sheet.madeColumnCount = size_t(table.colCount());
    sheet.makeRow = [table = std::make_shared<const CellStore>(std::move(table)),
                     decimalSeparator](size_t r, std::vector<OutputCell>& out) {
        const int row = int(r);
        // Below the headings and right of the first column, a cell must be either the undefined
        // mark or a number that parses: unlike in the estimates, a conversion error is not caught
        // here.
        for (int col = 0; col < table->colCount(); ++col) {
            const CellText text = table->cell(col, row);
            if (row > 0 && col > 0 && text != undefinedFigureText)
                out.push_back(OutputCell::fromNumber(text.toString(), double(parseNumber(text, decimalSeparator))));
            else
                out.push_back(OutputCell::fromText(text.toString()));
        }
    };
    return sheet;
}

} // namespace

OutputSheet analysisSheet(const CellStore& grid, QChar decimalSeparator,
                          const std::optional<TrialError>& error, const QString& name)
{
    // The analysis is computed at once and only its rows are turned into cells on demand, so
    // makeRow reads the finished table and not `grid`.
    return analysisSheetOf(analysisTable(grid, decimalSeparator, error), decimalSeparator, name);
}

OutputSheet analysisSheet(const CellStore& grid, QChar decimalSeparator, const FittedTrialError& error,
                          const QString& name)
{
    return analysisSheetOf(analysisTable(grid, decimalSeparator, error), decimalSeparator, name);
}

QStringList worksheetNamesFor(const QStringList& paths)
{
    QStringList names;
    QSet<QString> taken; // case-folded, as the spreadsheet compares them
    // Excel keeps this name for itself.
    taken.insert(QStringLiteral("history"));
    for (const QString& path : paths) {
        // A file called "History.csv" meets the reserved name and becomes "History (2)".
        const QString base = sheetNameFromFile(path);
        QString name = base;
        // For "Dados", "Dados" and "dados" the names are "Dados", "Dados (2)" and "dados (3)",
        // because the comparison ignores case.
        for (int n = 2; taken.contains(name.toCaseFolded()); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            // Each try starts again from the base, so suffixes do not pile up. A base of 31 units
            // keeps 27 in front of " (2)".
            QString cut = cutToLength(base, maxSheetNameLength - suffix.size());
            // The suffix brings its own space, so one left by the cut would be doubled.
            while (cut.endsWith(u' '))
                cut.chop(1);
            name = cut + suffix;
        }
        // The final name is recorded, suffix included, so a later file whose own name is "Dados
        // (2)" also gets out of its way.
        taken.insert(name.toCaseFolded());
        names << name;
    }
    return names;
}

namespace {

// Internal failures carry only their reason; the public functions say what failed.
QByteArray bytesOf(OutputFormat format, const OutputWorkbook& workbook, QChar decimalSeparator)
{
    // Also guards the front() call of the CSV branch below.
    if (workbook.empty())
        throw Error(QStringLiteral("não há planilha a gravar"));
    switch (format) {
    case OutputFormat::Xlsx:
        return detail::xlsxBytes(workbook);
    case OutputFormat::Ods:
        return detail::odsBytes(workbook);
    case OutputFormat::Csv:
        break;
    }
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
    QByteArray bytes("\xEF\xBB\xBF");
    Utf8Stream out([&](const char* data, std::size_t size) { bytes.append(data, qsizetype(size)); });
    // CSV has no notion of several sheets, so only the first one is written.
    writeCsv(out, workbook.front(), csvSeparatorFor(decimalSeparator));
    // What the stream still holds has to reach `bytes` before they are returned.
    out.flush();
    return bytes;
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
        // If a later part fails, the parts already taken stay in the device; only saveWorkbook
        // replaces its target as a whole.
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
    // Calls bytesOf and not workbookBytes, so that the reason is wrapped once, in the message
    // naming the file.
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
    // A short write counts as a failure too.
    if (file.write(bytes) != bytes.size()) {
        // Read before cancelling, so that the message is about the write that failed.
        const QString why = file.errorString();
        file.cancelWriting();
        throw failure(why);
    }
    // Only a successful commit replaces the target; until then an existing file keeps its old
    // content.
    if (!file.commit())
        throw failure(file.errorString());
}

} // namespace varnel::report
