// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/WorkbookEstimate.h"

#include "core/Estimation.h"
#include "sheet/ExcelApplication.h"
#include "sheet/SheetImport.h"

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
    sheet::Variant values;
};

// The automation steps of the window's import: the used block of the first worksheet.
SheetBlock readFirstWorksheet(const QString& path)
{
    using namespace varnel::sheet;
    TExcelApplication application;
    application.Connect();
    try {
        application.Workbooks().Open(path);
        const auto workbook = application.Workbooks().Item(1);
        const auto worksheet = workbook->Worksheets().Item(1);
        worksheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        SheetBlock block;
        block.lastRow = application.ActiveCell().Row();
        block.lastColumn = application.ActiveCell().Column();
        block.values =
            application.Range(QStringLiteral("A1"), application.Cells().Item(block.lastRow, block.lastColumn))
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

} // namespace

CellStore estimateWorkbook(const QString& path, QChar decimalSeparator)
{
    const SheetBlock block = readFirstWorksheet(path);
    CellStore cells;
    cells.setColCount(block.lastColumn);
    int row = 0;
    int column = 0;
    sheet::fillCellsFromBlock(cells, block.values, block.lastRow, block.lastColumn, row, column,
                              decimalSeparator);
    cells.setRowCount(cells.rowCount() - 1);
    cells.setColCount(cells.colCount() + 9);

    // Every pass writes the same texts, so one pass gives the window's figures.
    NoProgress progress;
    int pass = 0;
    runEstimationPasses(cells, progress, pass, row, decimalSeparator, 1);
    writeColumnHeadings(cells);
    return cells;
}

} // namespace varnel::cli
