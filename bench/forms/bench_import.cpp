// SPDX-License-Identifier: GPL-3.0-or-later
// "Carregar XLS" on a 10,000-row workbook: the whole click in a shown main window (dialog
// answered at once, stand-in spreadsheet, block fill into the hidden grid, the estimation
// with the gauge's hundred pictures, success box answered at once, grid shown again) beside
// the least that click must do: the reader, the values turned into cell texts and one
// estimation pass. The window should cost at most three times as much.
#include "core/CellStore.h"
#include "core/Estimation.h"
#include "core/NumberText.h"
#include "forms/Dialogs.h"
#include "forms/StringGrid.h"
#include "forms/Unit1.h"
#include "sheet/Variant.h"
#include "sheet/xls/XlsWorkbook.h"

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>

namespace {

const QString workbookPath = QStringLiteral(VARNEL_BENCH_WORKBOOK);

// Answers the file dialog with the workbook and dismisses every box at once.
class ImmediateDialogs final : public varnel::ui::DialogSeam
{
public:
    explicit ImmediateDialogs(QString workbook) : m_workbook(std::move(workbook)) {}
    QStringList messages;
    void showMessage(QWidget*, const varnel::ui::MessageRequest& request) override
    {
        messages << request.text;
    }
    std::optional<QString> getOpenFileName(QWidget*, const QString&) override { return m_workbook; }
    std::optional<varnel::ui::PasswordAnswer> askPassword(QWidget*,
                                                          const varnel::ui::PasswordRequest&) override
    {
        return std::nullopt;
    }

private:
    QString m_workbook;
};

class NoProgress final : public varnel::ProgressSink
{
public:
    void setProgress(int) override {}
};

// Clicks "Carregar XLS" in a shown main window once per iteration, `workbook` chosen. The
// counters give the process's peak resident size during the clicks (peak_MB, the whole
// process as the user sees it) and what the window holds once the grid is shown (kept_MB).
void clickToGrid(benchmark::State& state, const QString& workbook)
{
    ImmediateDialogs dialogs(workbook);
    varnel::ui::DialogSeam::install(&dialogs);
    TForm1 window;
    Form1 = &window;
    window.show();
    QCoreApplication::processEvents();
    const bool peakKnown = varnel::bench::resetPeak();
    double kept = 0;
    for (auto _ : state) {
        dialogs.messages.clear();
        window.BitBtn2->click();
        if (dialogs.messages != QStringList{QStringLiteral("CALCULOS REALIZADOS COM SUCESSO")}) {
            state.SkipWithError("the import did not succeed");
            break;
        }
        kept = std::max(kept, varnel::bench::statusMegabytes("VmRSS:"));
    }
    state.counters["rows"] = window.StringGrid1->RowCount() - 1;
    if (peakKnown) {
        state.counters["peak_MB"] = varnel::bench::statusMegabytes("VmHWM:");
        state.counters["kept_MB"] = kept;
    }
    Form1 = nullptr;
    releaseUnit1State();
    varnel::ui::DialogSeam::install(nullptr);
}
void BM_WindowImport(benchmark::State& state)
{
    clickToGrid(state, workbookPath);
}
BENCHMARK(BM_WindowImport)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The full-sheet workbook: VARNEL_BENCH_FULL_SHEET when it names one, else a 1,048,576-row
// .xlsx of cultivars (a name, then three numbers) made in the build directory on the first
// run. It is too large for the repository (23 MB, 363 MB unzipped). LibreOffice writes it
// through make_cultivars_xlsx.py, so it is a spreadsheet program's own file like the one of
// the reading benchmark; that takes about a minute of processor time and 1.6 GB, once.
// Empty when it cannot be made.
QString fullSheetWorkbook()
{
    const QString chosen = qEnvironmentVariable("VARNEL_BENCH_FULL_SHEET");
    if (!chosen.isEmpty())
        return chosen;
    const QString made = QStringLiteral(VARNEL_BENCH_BUILD_DIR "/cultivars1048576.xlsx");
    if (QFileInfo::exists(made))
        return made;
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedChannels);
    make.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(VARNEL_BENCH_MAKE_XLSX), QStringLiteral("1048576"), made});
    const bool ok = make.waitForFinished(-1) && make.exitStatus() == QProcess::NormalExit &&
                    make.exitCode() == 0 && QFileInfo::exists(made);
    return ok ? made : QString();
}

// A full worksheet through the window, once.
void BM_WindowImportFullSheet(benchmark::State& state)
{
    const QString workbook = fullSheetWorkbook();
    if (workbook.isEmpty()) {
        state.SkipWithError("cannot write the full-sheet workbook (LibreOffice missing?); "
                            "VARNEL_BENCH_FULL_SHEET may name one");
        for (auto _ : state) {
        }
        return;
    }
    clickToGrid(state, workbook);
}
BENCHMARK(BM_WindowImportFullSheet)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ReaderAndOnePass(benchmark::State& state)
{
    const QChar separator = varnel::DecimalSeparator::current();
    int rows = 0;
    for (auto _ : state) {
        const auto book = varnel::sheet::XlsReader::open(workbookPath);
        const auto& sheet = book.worksheet(0);
        varnel::CellStore cells;
        for (int row = 1; row <= sheet.lastRow(); ++row)
            for (int col = 1; col <= sheet.lastColumn(); ++col) {
                const auto& value = sheet.value(row, col);
                cells.setCell(col - 1, row,
                              value.kind == varnel::sheet::CellValue::Kind::Number
                                  ? varnel::formatGeneral(value.number, separator)
                                  : value.text);
            }
        cells.setRowCount(sheet.lastRow() + 1);
        cells.setColCount(sheet.lastColumn() + 9);
        NoProgress progress;
        int pass = 0;
        int row = 0;
        varnel::runEstimationPasses(cells, progress, pass, row, separator, 1);
        varnel::writeColumnHeadings(cells);
        rows = cells.rowCount() - 1;
        benchmark::DoNotOptimize(cells.cell(12, rows));
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ReaderAndOnePass)->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace
