#include "cli/WorkbookEstimate.h"

#include "core/Errors.h"
#include "core/Estimation.h"
#include "fieldbook/TraitAnalysis.h"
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
    QString sheetName;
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
        const QString sheetName = worksheet->Name();
        worksheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        SheetBlock block;
        block.sheetName = sheetName;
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

CellStore estimateBlock(const SheetBlock& block, QChar decimalSeparator)
{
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

bool sameTrait(const QString& asked, const QString& name)
{
    const QString key = fieldbook::headingKey(asked);
    return key == fieldbook::headingKey(name) || key == fieldbook::headingKey(fieldbook::shortTraitName(name));
}

} // namespace

CellStore estimateWorkbook(const QString& path, QChar decimalSeparator)
{
    return estimateBlock(readFirstWorksheet(path), decimalSeparator);
}

WorkbookEstimate estimateAnyWorkbook(const QString& path, QChar decimalSeparator, const QString& trait)
{
    const SheetBlock block = readFirstWorksheet(path);
    WorkbookEstimate estimate;
    const std::optional<fieldbook::Layout> layout = fieldbook::detectLayout(block.values, block.sheetName);
    if (!layout) {
        estimate.grid = estimateBlock(block, decimalSeparator);
        return estimate;
    }
    estimate.fieldBook = fieldbook::readFieldBook(block.values, *layout, decimalSeparator, block.sheetName);
    const fieldbook::FieldBook& book = *estimate.fieldBook;
    std::vector<int> kept;
    for (int t = 0; t < int(book.traits.size()); ++t)
        if (trait.isEmpty() || sameTrait(trait, book.traits[std::size_t(t)].name))
            kept.push_back(t);
    if (kept.empty()) {
        QStringList names;
        for (const auto& t : book.traits)
            names << QStringLiteral("\"%1\"").arg(t.name);
        throw Error(QStringLiteral("o caderno de campo não tem o caráter \"%1\"; tem %2.")
                        .arg(trait, names.join(QStringLiteral(", "))));
    }
    for (int t : kept) {
        TraitEstimate one;
        one.trait = t;
        one.name = book.traits[std::size_t(t)].name;
        one.fit = fieldbook::fitTrait(book, t);
        fieldbook::fillMeans(one.grid, book, one.fit, decimalSeparator);
        NoProgress progress;
        int pass = 0;
        int row = 0;
        try {
            runEstimationPasses(one.grid, progress, pass, row, decimalSeparator, 1);
        } catch (const Error& e) {
            throw Error(QStringLiteral("Caráter \"%1\": %2").arg(one.name, e.message()), e.kind());
        }
        writeColumnHeadings(one.grid);
        estimate.traits.push_back(std::move(one));
    }
    return estimate;
}

} // namespace varnel::cli
