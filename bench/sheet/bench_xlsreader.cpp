// Time to open the workbook and fetch every cell of the block A1..last cell of its first
// worksheet, which is what the import does, with our reader and with FreeXL.

#include "sheet/XlsWorkbook.h"

#include <benchmark/benchmark.h>

#ifdef VARNEL_HAVE_FREEXL
#include <freexl.h>
#endif

namespace {

const QString workbookPath = QStringLiteral(VARNEL_BENCH_WORKBOOK);

void varnelReader(benchmark::State& state)
{
    using varnel::sheet::CellValue;
    for (auto _ : state) {
        // Opening sits inside the timed loop, so every iteration pays for loading the file again
        // as well as for the cell fetches.
        const auto book = varnel::sheet::XlsReader::open(workbookPath);
        const auto& sheet = book.worksheet(0);
        double sum = 0;
        qsizetype characters = 0;
        // Rows and columns count from 1 and the last ones are included: 10000 rows by 4 columns
        // make 40,000 fetches per iteration.
        for (int r = 1; r <= sheet.lastRow(); ++r) {
            for (int c = 1; c <= sheet.lastColumn(); ++c) {
                const CellValue& v = sheet.value(r, c);
                sum += v.number;
                characters += v.text.size();
            }
        }
        // Handing both totals to DoNotOptimize keeps the compiler from discarding the loops that
        // compute them.
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(characters);
        if (sheet.lastRow() != 10000 || sheet.lastColumn() != 4)
            state.SkipWithError("unexpected used range");
    }
}
BENCHMARK(varnelReader)->Unit(benchmark::kMillisecond);

#ifdef VARNEL_HAVE_FREEXL
void freexlReader(benchmark::State& state)
{
    // Converted once, ahead of the timed loop; the array must outlive it because constData()
    // points into it.
    const QByteArray path = workbookPath.toLocal8Bit();
    for (auto _ : state) {
        const void* handle = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        // The chain stops at the first step that fails. A later step can fail with the workbook
        // already open, hence the close before leaving the loop.
        if (freexl_open(path.constData(), &handle) != FREEXL_OK ||
            freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            state.SkipWithError("FreeXL cannot read the workbook");
            freexl_close(handle);
            break;
        }
        double sum = 0;
        size_t characters = 0;
        // Here indexes start at 0 and the dimensions are counts, so 10000 rows run from 0 to 9999.
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                // A cell that cannot be fetched adds to neither total.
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
        // Closed only after the last strlen, since the text pointers belong to the handle; each
        // iteration opens its own.
        freexl_close(handle);
        if (rows != 10000 || columns != 4)
            state.SkipWithError("unexpected used range");
    }
}
BENCHMARK(freexlReader)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
