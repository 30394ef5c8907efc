// SPDX-License-Identifier: GPL-3.0-or-later
// The chart window opened on a grid of n populations: building the bars from the grid and
// painting the window once, as "Gráfico" does. 1,000 rows are the peer of 100,000: the time
// and the memory the open window holds should grow far less than the rows. Runs offscreen.
//   taskset -c 0 build/bench/bench_chart --benchmark_repetitions=5
#include "core/CellStore.h"
#include "core/NumberText.h"
#include "forms/Unit2.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QCoreApplication>

namespace {

// The grid after an import and estimation: names, means and B% in column 8.
varnel::CellStore estimatedGrid(int rows)
{
    varnel::CellStore grid;
    grid.setColCount(13);
    grid.setRowCount(rows + 1);
    for (int row = 1; row <= rows; ++row) {
        grid.setCell(0, row, QStringLiteral("Cultivar %1").arg(row));
        grid.setCell(8, row,
                     QStringLiteral("-%1.%2").arg(10 + row % 40).arg(row % 10000, 4, 10, QChar(u'0')));
        grid.setCell(12, row, QStringLiteral("%1.0000").arg(row % 13));
    }
    return grid;
}

// Heap bytes in use, mapped blocks included.
double heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

void BM_ChartOpens(benchmark::State& state)
{
    varnel::DecimalSeparator::set(u'.');
    const varnel::CellStore grid = estimatedGrid(int(state.range(0)));
    double added = 0;
    for (auto _ : state) {
        const double before = heapBytes();
        auto form = std::make_unique<TForm2>(grid);
        form->show();
        const QImage shown = form->grab().toImage(); // the first paint, bars and labels
        benchmark::DoNotOptimize(shown.constBits());
        added = std::max(added, heapBytes() - before - double(shown.sizeInBytes()));
        state.PauseTiming();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["added_MB"] = added / (1 << 20);
}
BENCHMARK(BM_ChartOpens)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
