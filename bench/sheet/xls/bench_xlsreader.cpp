// SPDX-License-Identifier: GPL-3.0-or-later
// Time to open a workbook and fetch every cell of the block A1..last cell of its first
// worksheet, with our reader and with FreeXL, on two files: 10,000 cultivar rows written by
// LibreOffice, and a wide sheet of 65,536 rows x 30 columns laid out as Perl's
// Spreadsheet::WriteExcel writes it (a LABELSST and 29 NUMBER records a row, the shared
// strings split over CONTINUE records, a compound file with DIFAT sectors), generated here.
// Beside them, the import path: the spreadsheet stand-in's steps and the fill of the grid's
// cells with the values' texts, which the window and the command line share.
//
// Every case warms up first: the first read in a process pays the kernel for each fresh page
// of memory it touches (several times the read itself on a virtual machine), later ones
// reuse the heap, and the iteration count would otherwise decide which of the two is shown.

#include "../../../tests/sheet/xls/XlsBuilder.h"
#include "core/CellStore.h"
#include "core/NumberText.h"
#include "sheet/ExcelApplication.h"
#include "sheet/SheetImport.h"
#include "sheet/xls/XlsWorkbook.h"

#include <benchmark/benchmark.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>

#ifdef VARNEL_HAVE_FREEXL
#include <freexl.h>
#endif

namespace {

struct BenchFile
{
    QString path;
    int rows;
    int columns;
};

// 65,536 rows: a name, then 29 numbers with a fractional part (no RK form fits them).
QByteArray wideWorkbookStream()
{
    using namespace xlsbuild;
    constexpr int rows = 65536;
    constexpr int columns = 30;
    // The shared strings: SST with as many whole strings as fit in 8,224 bytes, then CONTINUE
    // records, as WriteExcel splits them.
    QByteArray sst;
    QByteArray part;
    putU32(part, rows);
    putU32(part, rows);
    bool first = true;
    for (int r = 0; r < rows; ++r) {
        const QByteArray name = "Cultivar " + QByteArray::number(r + 1);
        QByteArray s;
        putU16(s, quint16(name.size()));
        s.append(char(0));
        s.append(name);
        if (part.size() + s.size() > 8224) {
            sst += record(first ? 0x00FC : 0x003C, part);
            first = false;
            part.clear();
        }
        part += s;
    }
    sst += record(first ? 0x00FC : 0x003C, part);

    QByteArray cells;
    cells.reserve(qsizetype(rows) * (14 + 18 * (columns - 1)));
    QByteArray dimensions;
    putU32(dimensions, 0);
    putU32(dimensions, rows);
    putU16(dimensions, 0);
    putU16(dimensions, columns);
    putU16(dimensions, 0);
    cells += record(0x0200, dimensions);
    for (int r = 0; r < rows; ++r) {
        cells += labelSst(quint16(r), 0, quint32(r));
        for (int c = 1; c < columns; ++c)
            cells += number(quint16(r), quint16(c), double((r * 31 + c * 7) % 1000) / 8 + 0.01);
    }
    return workbookStream(std::vector<Sheet>{{QStringLiteral("Plan1"), cells}}, sst);
}

const BenchFile& cultivarsFile()
{
    static const BenchFile file{QStringLiteral(VARNEL_BENCH_WORKBOOK), 10000, 4};
    return file;
}

const BenchFile& wideFile()
{
    static QTemporaryDir dir;
    static const BenchFile file = [] {
        const QString path = dir.filePath(QStringLiteral("wide65536x30.xls"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(xlsbuild::compoundFile(wideWorkbookStream(), {9, false}).bytes) < 0)
            qFatal("cannot write the wide workbook");
        return BenchFile{path, 65536, 30};
    }();
    return file;
}

const BenchFile& benchFile(int which)
{
    return which == 0 ? cultivarsFile() : wideFile();
}

// The reader as the import uses it: the cells of the block, in row order.
void varnelReader(benchmark::State& state)
{
    const BenchFile& file = benchFile(int(state.range(0)));
    for (auto _ : state) {
        const auto book = varnel::sheet::XlsReader::open(file.path);
        const auto& sheet = book.worksheet(0);
        double sum = 0;
        qsizetype characters = 0;
        for (const auto& cell : sheet.cells()) {
            if (cell.row <= sheet.lastRow() && cell.column <= sheet.lastColumn()) {
                if (cell.kind == varnel::sheet::CellValue::Kind::Number)
                    sum += cell.number;
                else if (cell.kind == varnel::sheet::CellValue::Kind::Text)
                    characters += sheet.text(cell).size();
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(characters);
        if (sheet.lastRow() != file.rows || sheet.lastColumn() != file.columns)
            state.SkipWithError("unexpected used range");
    }
}
BENCHMARK(varnelReader)->Arg(0)->Arg(1)->ArgName("wide")->Unit(benchmark::kMillisecond)->MinWarmUpTime(1);

// The stand-in's steps and the fill into grid cells, up to the estimation. The time of the
// reader inside it (the workbook's opening) is counted in the same iterations, so that the
// ratio holds on a machine whose speed drifts between benchmarks.
void importPath(benchmark::State& state)
{
    using namespace varnel::sheet;
    const BenchFile& file = benchFile(int(state.range(0)));
    double readerSeconds = 0;
    double totalSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TExcelApplication application;
        application.Connect();
        application.Workbooks().Open(file.path);
        const auto opened = std::chrono::steady_clock::now();
        const auto sheet = application.Workbooks().Item(1)->Worksheets().Item(1);
        sheet->Cells().SpecialCells(xlCellTypeLastCell).Activate();
        const int lastRow = application.ActiveCell().Row();
        const int lastColumn = application.ActiveCell().Column();
        Variant block =
            application.Range(QStringLiteral("A1"), application.Cells().Item(lastRow, lastColumn)).Value2();
        application.Quit();
        application.Disconnect();
        varnel::CellStore cells;
        int row = 0;
        int column = 0;
        fillCellsFromBlock(cells, block, lastRow, lastColumn, row, column, u'.');
        block.clear();
        benchmark::DoNotOptimize(cells.cell(1, lastRow));
        const auto end = std::chrono::steady_clock::now();
        readerSeconds += std::chrono::duration<double>(opened - start).count();
        totalSeconds += std::chrono::duration<double>(end - start).count();
        if (lastRow != file.rows || lastColumn != file.columns)
            state.SkipWithError("unexpected used range");
    }
    state.counters["reader_ms"] = benchmark::Counter(readerSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["x_reader"] = totalSeconds / std::max(readerSeconds, 1e-9);
}
BENCHMARK(importPath)->Arg(0)->Arg(1)->ArgName("wide")->Unit(benchmark::kMillisecond)->MinWarmUpTime(1);

#ifdef VARNEL_HAVE_FREEXL
void freexlReader(benchmark::State& state)
{
    const BenchFile& file = benchFile(int(state.range(0)));
    const QByteArray path = file.path.toLocal8Bit();
    for (auto _ : state) {
        const void* handle = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_open(path.constData(), &handle) != FREEXL_OK ||
            freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            state.SkipWithError("FreeXL cannot read the workbook");
            freexl_close(handle);
            break;
        }
        double sum = 0;
        size_t characters = 0;
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                    continue;
                if (v.type == FREEXL_CELL_INT)
                    sum += v.value.int_value;
                else if (v.type == FREEXL_CELL_DOUBLE)
                    sum += v.value.double_value;
                else if (v.type == FREEXL_CELL_TEXT || v.type == FREEXL_CELL_SST_TEXT)
                    characters += std::strlen(v.value.text_value);
            }
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(characters);
        freexl_close(handle);
        if (int(rows) != file.rows || int(columns) != file.columns)
            state.SkipWithError("unexpected used range");
    }
}
BENCHMARK(freexlReader)->Arg(0)->Arg(1)->ArgName("wide")->Unit(benchmark::kMillisecond)->MinWarmUpTime(1);
#endif

} // namespace

BENCHMARK_MAIN();
