// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of importing a 6 KB workbook whose used block is 65,536 x 256 because of one note
// in IV65536 beside A1:D3, on both paths: the command-line tool and the window. Both end
// in the specified conversion error at the first empty row; what counts is the memory on
// the way (peak resident size above the start) and what the window keeps afterwards.
// Reported as counters; the goal is a peak under 100 MB.
#include "cli/WorkbookEstimate.h"
#include "core/Errors.h"
#include "forms/Dialogs.h"
#include "forms/Unit1.h"

#include "ResidentMemory.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QPushButton>

namespace {

const QString workbookPath = QStringLiteral(VARNEL_BENCH_FAR_NOTE_WORKBOOK);

class ImmediateDialogs final : public varnel::ui::DialogSeam
{
public:
    QStringList errors;
    void showMessage(QWidget*, const varnel::ui::MessageRequest& request) override { errors << request.text; }
    std::optional<QString> getOpenFileName(QWidget*, const QString&) override { return workbookPath; }
    std::optional<varnel::ui::PasswordAnswer> askPassword(QWidget*,
                                                          const varnel::ui::PasswordRequest&) override
    {
        return std::nullopt;
    }
};

void BM_FarNoteCommandLine(benchmark::State& state)
{
    double peak = 0;
    for (auto _ : state) {
        if (!varnel::bench::resetPeak()) {
            state.SkipWithError("the peak resident size cannot be reset here");
            break;
        }
        const double before = varnel::bench::statusMegabytes("VmRSS:");
        bool failedAsSpecified = false;
        try {
            varnel::cli::estimateWorkbook(workbookPath, u'.');
        } catch (const varnel::Error& e) {
            // Row 4 is empty: the conversion error, then where it lies.
            failedAsSpecified = e.message().startsWith(QStringLiteral("'' is not a valid floating point value"));
        }
        if (!failedAsSpecified) {
            state.SkipWithError("the estimation did not stop at the first empty row");
            break;
        }
        peak = std::max(peak, varnel::bench::statusMegabytes("VmHWM:") - before);
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_FarNoteCommandLine)->Unit(benchmark::kMillisecond);

void BM_FarNoteWindow(benchmark::State& state)
{
    ImmediateDialogs dialogs;
    varnel::ui::DialogSeam::install(&dialogs);
    double peak = 0;
    double kept = 0;
    {
        TForm1 window;
        Form1 = &window;
        window.show();
        QCoreApplication::processEvents();
        for (auto _ : state) {
            if (!varnel::bench::resetPeak()) {
                state.SkipWithError("the peak resident size cannot be reset here");
                break;
            }
            const double before = varnel::bench::statusMegabytes("VmRSS:");
            dialogs.errors.clear();
            window.BitBtn2->click();
            if (dialogs.errors.size() != 1) {
                state.SkipWithError("the import did not stop with one error");
                break;
            }
            peak = std::max(peak, varnel::bench::statusMegabytes("VmHWM:") - before);
            kept = std::max(kept, varnel::bench::statusMegabytes("VmRSS:") - before);
        }
        Form1 = nullptr;
        releaseUnit1State();
    }
    varnel::ui::DialogSeam::install(nullptr);
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
}
BENCHMARK(BM_FarNoteWindow)->Unit(benchmark::kMillisecond);

} // namespace
