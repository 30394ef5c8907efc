#include "cli/WorkbookEstimate.h"

#include "core/Estimation.h"
#include "sheet/ExcelApplication.h"
#include "sheet/ImportChecks.h"
#include "sheet/SheetImport.h"

#include <algorithm>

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
    QString sheetName;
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
        worksheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        block.lastRow = application.ActiveCell().Row();
        block.lastColumn = application.ActiveCell().Column();
        block.headingRow =
            block.lastRow >= 2 && block.lastColumn >= 4 &&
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

} // namespace

CellStore estimateWorkbook(const QString& path, QChar decimalSeparator)
{
    SheetBlock block = readFirstWorksheet(path, decimalSeparator);
    const int populationRows = block.lastRow - (block.headingRow ? 1 : 0);
    const sheet::SheetPlace place{block.sheetName, block.headingRow ? 1 : 0};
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

} // namespace varnel::cli
