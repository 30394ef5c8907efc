// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes, saved as an .xls file, through the whole import: the spreadsheet
// stand-in opens it with our readers, every worksheet's last cell is activated, the block
// from A1 is fetched as a variant, asked which of its numbers are dates or times, and filled
// into a cell store as the grid's texts. Any outcome but success or a varnel::Error is a
// finding.
//
// The block is capped at blockCap elements (its rows cut to fit), so that a sheet whose last
// cell is IV65536 keeps the fuzzer's pace: the fill visits only the values, but the cells
// are read back at every position of the block. Each block is then tried as a field book.
//
// Seed corpus: fuzz/corpus/xls (real workbooks) and tests/sheet/fixtures. The same body
// replays the corpus under CTest (tests/sheet/fuzz_corpus.cmake).

#include "core/CellStore.h"
#include "core/Errors.h"
#include "FieldBookPass.h"
#include "Harnesses.h"
#include "sheet/ExcelApplication.h"
#include "sheet/SheetImport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

constexpr qint64 blockCap = 1 << 16;

// Each worksheet is filled into the same store, as successive imports fill the one grid, so
// that texts get overwritten by longer, shorter and empty ones; every cell is read back.
void importWorksheet(varnel::sheet::TExcelApplication& application, varnel::sheet::ExcelWorksheet& sheet,
                     varnel::CellStore& cells)
{
    using namespace varnel::sheet;
    sheet.Cells().SpecialCells(xlCellTypeLastCell).Activate();
    const int lastRow = application.ActiveCell().Row();
    const int lastColumn = application.ActiveCell().Column();
    const int rows = int(std::clamp<qint64>(blockCap / std::max(lastColumn, 1), 1, lastRow));
    const Variant block =
        application.Range(QStringLiteral("A1"), application.Cells().Item(rows, lastColumn)).Value2();
    cells.setColCount(lastColumn);
    int row = 0;
    int column = 0;
    try {
        fillCellsFromBlock(cells, block, rows, lastColumn, row, column, u',');
    } catch (const varnel::Error&) {
    }
    std::size_t characters = 0;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= lastColumn; ++c)
            characters += isDateOrTime(block, r, c) ? 1 : 0;
    for (int r = 0; r <= rows; ++r) {
        for (int c = 0; c < lastColumn; ++c) {
            characters += cells.cell(c, r).visit([](auto text) {
                return std::size_t(text.size()) + (text.isEmpty() ? 0 : std::size_t(text.back().unicode()));
            });
        }
    }
    volatile std::size_t sink = characters;
    (void)sink;
    varnel::fuzz::fieldBookPass(block, u',');
}

} // namespace

bool fuzzXlsImport(const std::uint8_t* data, std::size_t size)
{
    using namespace varnel::sheet;
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.xls"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            qFatal("cannot write the fuzz input to %s", qPrintable(path));
    }
    TExcelApplication application;
    application.Connect();
    bool opened = false;
    try {
        application.Workbooks().Open(path);
        opened = true;
        const ExcelWorksheets sheets = application.Workbooks().Item(1)->Worksheets();
        varnel::CellStore cells;
        for (int i = 1; i <= sheets.Count(); ++i) {
            try {
                importWorksheet(application, *sheets.Item(i), cells);
            } catch (const varnel::Error&) {
            }
        }
    } catch (const varnel::Error&) {
    }
    application.Quit();
    application.Disconnect();
    return opened;
}

#ifdef VARNEL_FUZZ_ENTRY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzXlsImport(data, size);
    return 0;
}
#endif
