// SPDX-License-Identifier: GPL-3.0-or-later
// The gauge's cost per Progress write (the estimation makes one per row and pass) and the
// hidden grid's cost per write while the import fills it. Runs on the offscreen platform.
#include "forms/RarBar.h"
#include "forms/StringGrid.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>

namespace {

struct ShownGauge
{
    TRarBar bar;
    ShownGauge()
    {
        bar.resize(59, 377);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(16);
        font.setBold(true);
        bar.setFont(font);
        bar.setColorScheme(rcLightGreen);
        bar.show();
        QCoreApplication::processEvents();
    }
};

// The common case: the same pass number again for the next row.
void BM_GaugeUnchangedWrite(benchmark::State& state)
{
    ShownGauge gauge;
    gauge.bar.setProgress(50);
    for (auto _ : state)
        gauge.bar.setProgress(50);
}
BENCHMARK(BM_GaugeUnchangedWrite);

// A new pass number: a full synchronous repaint.
void BM_GaugeChangingWrite(benchmark::State& state)
{
    ShownGauge gauge;
    int value = 0;
    for (auto _ : state) {
        gauge.bar.setProgress(value);
        value = (value + 1) % 101;
    }
}
BENCHMARK(BM_GaugeChangingWrite);

// The import's pattern on the hidden grid: a row's cells, then RowCount once per row.
void BM_HiddenGridImportRow(benchmark::State& state)
{
    TStringGrid grid;
    grid.hide();
    int row = 1;
    const QString text = QStringLiteral("12.5");
    for (auto _ : state) {
        for (int col = 0; col < 4; ++col)
            grid.setCells(col, row, text);
        grid.setRowCount(row + 2);
        if (++row > 10000)
            row = 1;
    }
}
BENCHMARK(BM_HiddenGridImportRow);

} // namespace
