// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/WorkbookEstimate.h"

#include "core/Errors.h"
#include "core/Estimation.h"
#include "fieldbook/LoadedFieldBook.h"
#include "fieldbook/TraitAnalysis.h"
#include "sheet/ExcelApplication.h"
#include "sheet/ImportChecks.h"
#include "sheet/SheetImport.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>

namespace varnel::cli {
namespace {

class NoProgress final : public ProgressSink
{
public:
    void setProgress(int) override {}
};

struct SheetBlock
{
    int lastRow = 0;
    int lastColumn = 0;
    bool headingRow = false;
    bool fieldBook = false; // row 1 heads a field book, read with the block
    QString sheetName;
    QString fileName; // named in messages when the sheet has no name (a .csv)
    sheet::Variant values;
};

// The automation steps of the window's import: the used block of the first worksheet.
SheetBlock readFirstWorksheet(const QString& path, QChar decimalSeparator)
{
    using namespace varnel::sheet;
    TExcelApplication application;
    application.Connect();
    try {
        application.Workbooks().Open(path);
        const auto workbook = application.Workbooks().Item(1);
        const auto worksheet = workbook->Worksheets().Item(1);
        SheetBlock block;
        block.sheetName = worksheet->Name();
        block.fileName = QFileInfo(path).fileName();
        worksheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        block.lastRow = application.ActiveCell().Row();
        block.lastColumn = application.ActiveCell().Column();
        block.fieldBook = fieldbook::headsFieldBook(
            application.Range(QStringLiteral("A1"), application.Cells().Item(1, block.lastColumn)).Value2());
        block.headingRow =
            !block.fieldBook && block.lastRow >= 2 && block.lastColumn >= 4 &&
            isHeadingRow(application.Range(QStringLiteral("B1"), application.Cells().Item(1, 4)).Value2(),
                         decimalSeparator);
        block.values = application
                           .Range(block.headingRow ? QStringLiteral("A2") : QStringLiteral("A1"),
                                  application.Cells().Item(block.lastRow, block.lastColumn))
                           .Value2();
        application.Quit();
        application.Disconnect();
        return block;
    } catch (...) {
        // Unlike the window, close what was opened: the next workbook starts clean.
        try {
            application.Quit();
        } catch (...) {
        }
        application.Disconnect();
        throw;
    }
}

CellStore estimateBlock(SheetBlock block, QChar decimalSeparator)
{
    const int populationRows = block.lastRow - (block.headingRow ? 1 : 0);
    const sheet::SheetPlace place{block.sheetName, block.headingRow ? 1 : 0, block.fileName};
    CellStore cells;
    // The grid's final width from the start, so that each row gets its slots once: the
    // estimation's nine columns follow the workbook's in the same run.
    const int columns = sheet::importedColumnCount(block.lastColumn, block.headingRow);
    cells.setColCount(columns);
    int row = 0;
    int column = 0;
    try {
        sheet::fillCellsFromBlock(cells, block.values, populationRows, block.lastColumn, row, column,
                                  decimalSeparator);
    } catch (const Error& e) {
        throw sheet::fillErrorAt(e, block.values, row, column, place);
    }
    cells.setRowCount(cells.rowCount() - 1);
    cells.setColCount(columns);
    // The grid holds its own copy now: the worksheet's memory goes back before the
    // figures take theirs.
    block.values = {};

    // Every pass writes the same texts, so one pass gives the window's figures.
    NoProgress progress;
    int pass = 0;
    try {
        runEstimationPasses(cells, progress, pass, row, decimalSeparator, 1);
    } catch (const Error& e) {
        throw sheet::estimationErrorAt(e, cells, row, place, decimalSeparator);
    }
    writeColumnHeadings(cells);
    return cells;
}

// The same grid as estimateBlock, handed over a stretch of rows at a time and never held
// whole: the fill of each stretch, then its estimation. Every row's figures depend on
// that row alone, so only the order of the errors needs care: a fill error anywhere wins
// over an estimation error, as when the whole block was filled first.
void estimateBlockInStretches(const SheetBlock& block, QChar decimalSeparator, GridRows& out)
{
    constexpr int stretchRows = 8192;
    const int populationRows = block.lastRow - (block.headingRow ? 1 : 0);
    const sheet::SheetPlace place{block.sheetName, block.headingRow ? 1 : 0, block.fileName};
    CellStore cells;
    const int columns = sheet::importedColumnCount(block.lastColumn, block.headingRow);
    cells.setColCount(columns);
    sheet::BlockFill fill(block.values, block.lastColumn);
    std::optional<Error> estimationFailure;
    int row = 1; // the block's
    int column = 0;
    do {
        const int first = row;
        const int last = std::min(populationRows, first + stretchRows - 1);
        // The store is used again for each stretch: what an earlier one left beyond the
        // sheet's columns must not reach a figure.
        sheet::emptyCellsBeyondSheet(cells, std::max(last - first + 1, 1), block.lastColumn);
        try {
            fill.fill(cells, first - 1, last, row, column, decimalSeparator);
        } catch (const Error& e) {
            throw sheet::fillErrorAt(e, block.values, row, column, place);
        }
        if (estimationFailure)
            continue; // only looking for a fill error further down
        const int rows = row - first;
        cells.setRowCount(rows + 1);
        NoProgress progress;
        int pass = 0;
        int gridRow = 0;
        try {
            runEstimationPasses(cells, progress, pass, gridRow, decimalSeparator, 1);
        } catch (const Error& e) {
            estimationFailure = sheet::estimationErrorAt(
                e, cells, gridRow, sheet::SheetPlace{place.sheetName, place.rowOffset + first - 1, place.fileName},
                decimalSeparator);
            continue;
        }
        if (first == 1) {
            writeColumnHeadings(cells);
            out.rows(cells, 0, 1);
        }
        out.rows(cells, 1, rows + 1);
    } while (row <= populationRows);
    if (estimationFailure)
        throw *estimationFailure;
}

} // namespace

CellStore estimateWorkbook(const QString& path, QChar decimalSeparator)
{
    return estimateBlock(readFirstWorksheet(path, decimalSeparator), decimalSeparator);
}

WorkbookEstimate estimateAnyWorkbook(const QString& path, QChar decimalSeparator, const QString& trait,
                                     GridRows* gridRows)
{
    SheetBlock block = readFirstWorksheet(path, decimalSeparator);
    WorkbookEstimate estimate;
    if (!block.fieldBook && gridRows) {
        estimateBlockInStretches(block, decimalSeparator, *gridRows);
        estimate.gridHandedOver = true;
        return estimate;
    }
    if (!block.fieldBook) {
        estimate.grid = estimateBlock(std::move(block), decimalSeparator);
        return estimate;
    }
    // The window's own reading of the book, and its choice of trait by the name given.
    fieldbook::LoadedFieldBook loaded;
    loaded.load(block.values, fieldbook::Source{block.sheetName, block.fileName}, decimalSeparator, trait);
    block.values = {};
    estimate.fieldBook = loaded.book();
    estimate.notice = loaded.notice();
    const fieldbook::FieldBook& book = *estimate.fieldBook;
    for (int t = 0; t < int(book.traits.size()); ++t) {
        if (!trait.isEmpty() && t != loaded.trait())
            continue;
        estimate.traits.push_back(fieldbook::estimateTrait(book, t, decimalSeparator));
    }
    return estimate;
}

} // namespace varnel::cli
