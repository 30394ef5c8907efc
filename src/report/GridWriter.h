// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <vector>

class QIODevice;

namespace varnel {
class CellStore;
struct TrialError;
struct FittedTrialError;
} // namespace varnel

// Writes the estimates out of the program: one writer for the main window's export and for
// the command-line tool. A workbook to write is a list of worksheets of texts and numbers;
// the grid becomes the worksheet "Estimativas", and further worksheets may follow it.

namespace varnel::report {

enum class OutputFormat { Xlsx, Ods, Csv };

// The format a file name asks for by its extension (case-insensitive): .xlsx, .ods or
// .csv; nullopt for any other name.
std::optional<OutputFormat> outputFormatFor(const QString& path);
// ".xlsx", ".ods" or ".csv".
QString extensionOf(OutputFormat format);

struct OutputCell
{
    enum class Kind { Empty, Text, Number };
    // A number's decimals taken from its sheet's column (OutputSheet::decimals).
    static constexpr int columnDecimals = -2;

    Kind kind = Kind::Empty;
    QString text;      // as the grid shows it; what the .csv holds
    double number = 0; // Number only: the value a workbook keeps
    // Number only: the decimals a workbook shows it with, -1 for the general format, or
    // columnDecimals. Honoured in held rows; a made row's numbers take their column's.
    int decimals = columnDecimals;

    static OutputCell fromText(QString text) { return {Kind::Text, std::move(text), 0}; }
    static OutputCell fromNumber(QString text, double value, int decimals = columnDecimals)
    {
        return {Kind::Number, std::move(text), value, decimals};
    }
};

struct OutputSheet
{
    QString name;
    // Row 0 holds the headings, written bold and kept in view (frozen) in a workbook.
    std::vector<std::vector<OutputCell>> rows;
    // Per column: the decimals a workbook shows for its numbers; -1 (or a column beyond the
    // list) keeps the general format.
    std::vector<int> decimals;
    // A sheet as long as the grid is not held: when set, `makeRow` makes row r (below
    // madeRowCount, at most madeColumnCount cells) as it is written, and `rows` stays empty.
    std::function<void(std::size_t r, std::vector<OutputCell>& cells)> makeRow;
    std::size_t madeRowCount = 0;
    std::size_t madeColumnCount = 0;

    // What every reader of a sheet goes through, held or made.
    std::size_t rowCount() const { return makeRow ? madeRowCount : rows.size(); }
    // Row r: the held one, or one made into `scratch`.
    const std::vector<OutputCell>& row(std::size_t r, std::vector<OutputCell>& scratch) const
    {
        if (!makeRow)
            return rows[r];
        scratch.clear();
        makeRow(r, scratch);
        return scratch;
    }
};

using OutputWorkbook = std::vector<OutputSheet>;

inline const QString estimatesSheetName = QStringLiteral("Estimativas");

// The estimates grid as a worksheet: the 13 columns of rows 0 to RowCount - 1; the names as
// text; S0 to S2 and the nine figures as numbers read from their texts with the decimal
// separator, the figures shown with four decimals. A text that does not read as a number
// stays text, so nothing is lost. The rows are made from `cells` as they are written, so
// that a million of them are not held twice: the grid must outlive the sheet, unchanged.
OutputSheet estimatesSheet(const CellStore& cells, QChar decimalSeparator,
                           const QString& name = estimatesSheetName);
// The same from a grid the sheet keeps.
OutputSheet estimatesSheet(CellStore&& cells, QChar decimalSeparator,
                           const QString& name = estimatesSheetName);

inline const QString analysisSheetName = QStringLiteral("Análise");

// The detailed analysis of the grid's populations as a worksheet: the name, then the figures
// of the analysis table (the inference columns only with a usable trial error) as numbers
// shown with four decimals; a figure that divides by zero stays the text "–".
OutputSheet analysisSheet(const CellStore& grid, QChar decimalSeparator,
                          const std::optional<TrialError>& error, const QString& name = analysisSheetName);
// The same for a field book's trait, with the error of its fit.
OutputSheet analysisSheet(const CellStore& grid, QChar decimalSeparator, const FittedTrialError& error,
                          const QString& name = analysisSheetName);

// Worksheet names for workbooks named after files: the file's name without its folder and
// extension, the characters a worksheet name cannot hold replaced, at most 31 characters,
// and unique whatever the letter case (a number in brackets added where needed).
QStringList worksheetNamesFor(const QStringList& paths);

// The .csv field separator by the user's convention: ";" when the decimal separator is a
// comma, "," otherwise.
QChar csvSeparatorFor(QChar decimalSeparator);

class Utf8Stream;

// RFC 4180 with the given separator: CRLF line ends; a field holding the separator, a
// quote, CR or LF is quoted with its quotes doubled. Every row and column of the grid up to
// its counts. Written as it goes: the caller flushes.
void writeCsv(Utf8Stream& out, const CellStore& cells, QChar separator);
// Rows fromRow to toRow - 1 alone, for a grid written a stretch at a time.
void writeCsv(Utf8Stream& out, const CellStore& cells, QChar separator, int fromRow, int toRow);
void writeCsv(Utf8Stream& out, const OutputSheet& sheet, QChar separator);

// The file's bytes: .xlsx and .ods hold every worksheet; the .csv holds the first one only,
// in UTF-8 with a byte-order mark (so spreadsheet programs read the accents), separated by
// csvSeparatorFor(decimalSeparator). Throws varnel::Error when the workbook cannot be made.
QByteArray workbookBytes(OutputFormat format, const OutputWorkbook& workbook, QChar decimalSeparator);

// Writes the workbook to the device; throws varnel::Error when the device fails.
void writeWorkbook(QIODevice& device, OutputFormat format, const OutputWorkbook& workbook,
                   QChar decimalSeparator);

// Writes the workbook to a temporary file beside path, then renames it over path. On any
// failure throws varnel::Error naming the file, and leaves path as it was and no temporary
// file behind.
void saveWorkbook(const QString& path, OutputFormat format, const OutputWorkbook& workbook,
                  QChar decimalSeparator);

} // namespace varnel::report
