// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the first worksheet of a 200,000 x 4 LibreOffice-written .xlsx, side by side
// with orcus-xlsx loading it (liborcus-bin) and openpyxl in read-only mode, and the peak
// memory of our read beside the memory the grid's own texts take; and reading the same
// rows saved by LibreOffice as .ods.
//
// Each workbook is written once into the build directory by make_cultivars_xlsx.py
// (LibreOffice) when it is missing. The peers run as child processes; each is skipped
// with a note when its program is not installed.

#include "core/CellStore.h"
#include "core/NumberText.h"
#include "sheet/Workbook.h"
#include "sheet/WorkbookFile.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

constexpr int rows = 200000;
const QString workbookPath = QStringLiteral(VARNEL_BENCH_BUILD_DIR "/cultivars200000.xlsx");
const QString odsPath = QStringLiteral(VARNEL_BENCH_BUILD_DIR "/cultivars200000.ods");

// The script writes .ods or .xlsx after the path's extension.
bool ensureWorkbook(const QString& path = workbookPath)
{
    if (QFileInfo::exists(path))
        return true;
    QProcess make;
    make.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(VARNEL_BENCH_SOURCE_DIR "/make_cultivars_xlsx.py"), QString::number(rows), path});
    return make.waitForFinished(-1) && make.exitCode() == 0 && QFileInfo::exists(path);
}

// Kilobytes of /proc/self/status's field ("VmHWM", "VmRSS").
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the high-water mark to the present resident size (Linux 4.0 and later).
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Peak memory of one read (growth of the resident set's high-water mark) beside the memory
// that a grid holding the same texts takes (sheet row r to grid row r, column c to c - 1;
// numbers in the general format, as the import writes them), measured as the growth of the
// resident set while the grid fills: the grid keeps its texts in blocks of its own, outside
// the heap's books.
void BM_ReadXlsx200kMemory(benchmark::State& state)
{
    if (!ensureWorkbook()) {
        state.SkipWithError("cannot write the workbook (LibreOffice missing?)");
        return;
    }
    for (auto _ : state) {
        malloc_trim(0);
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        auto book = std::make_unique<varnel::sheet::Workbook>(varnel::sheet::openWorkbook(workbookPath));
        const qint64 readPeakKb = statusKb("VmHWM:") - before;

        malloc_trim(0);
        const qint64 gridBefore = statusKb("VmRSS:");
        auto grid = std::make_unique<varnel::CellStore>();
        const auto& sheet = book->worksheet(0);
        varnel::GeneralNumberText number;
        for (const auto& cell : sheet.cells()) {
            grid->setCell(cell.column - 1, cell.row,
                          cell.kind == varnel::sheet::CellValue::Kind::Text
                              ? sheet.text(cell)
                              : varnel::CellText(varnel::formatGeneral(cell.number, u'.', number)));
        }
        const double gridKb = double(statusKb("VmRSS:") - gridBefore);
        benchmark::DoNotOptimize(grid->rowCount());
        state.counters["read_peak_MB"] = double(readPeakKb) / 1024;
        state.counters["grid_texts_MB"] = gridKb / 1024;
        state.counters["peak_per_grid"] = gridKb > 0 ? double(readPeakKb) / gridKb : 0;
    }
}
BENCHMARK(BM_ReadXlsx200kMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ReadXlsx200k(benchmark::State& state)
{
    if (!ensureWorkbook()) {
        state.SkipWithError("cannot write the workbook (LibreOffice missing?)");
        return;
    }
    for (auto _ : state) {
        const auto book = varnel::sheet::openWorkbook(workbookPath);
        const auto& sheet = book.worksheet(0);
        if (sheet.lastRow() != rows || sheet.lastColumn() != 4)
            state.SkipWithError("unexpected used range");
        benchmark::DoNotOptimize(sheet.cells().data());
    }
}
BENCHMARK(BM_ReadXlsx200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same rows saved by LibreOffice as .ods (a content.xml of about 115 MB).
void BM_ReadOds200k(benchmark::State& state)
{
    if (!ensureWorkbook(odsPath)) {
        state.SkipWithError("cannot write the workbook (LibreOffice missing?)");
        return;
    }
    for (auto _ : state) {
        const auto book = varnel::sheet::openWorkbook(odsPath);
        const auto& sheet = book.worksheet(0);
        if (sheet.lastRow() != rows || sheet.lastColumn() != 4 ||
            sheet.value(rows, 1).text != QStringLiteral("Cultivar %1").arg(rows, 6, 10, QLatin1Char('0')))
            state.SkipWithError("unexpected used range");
        benchmark::DoNotOptimize(&sheet);
    }
}
BENCHMARK(BM_ReadOds200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A peer program over the same file, timed from start to exit. A peer whose exit status
// tells nothing (see loadsWorkbook) is checked only for not crashing.
void runPeer(benchmark::State& state, const QString& program, const QStringList& arguments,
             bool exitCodeMeans = true)
{
    if (!ensureWorkbook()) {
        state.SkipWithError("cannot write the workbook (LibreOffice missing?)");
        return;
    }
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo::exists(program)) {
        state.SkipWithError(qPrintable(program + QStringLiteral(" is not installed")));
        return;
    }
    double childCpu = 0;
    for (auto _ : state) {
        rusage usageBefore{}, usageAfter{};
        getrusage(RUSAGE_CHILDREN, &usageBefore);
        QElapsedTimer timer;
        timer.start();
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(program, arguments);
        if (!peer.waitForFinished(-1) || peer.exitStatus() != QProcess::NormalExit ||
            (exitCodeMeans && peer.exitCode() != 0)) {
            state.SkipWithError(qPrintable(program + QStringLiteral(" failed")));
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        getrusage(RUSAGE_CHILDREN, &usageAfter);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        childCpu += seconds(usageAfter.ru_utime) + seconds(usageAfter.ru_stime) -
                    seconds(usageBefore.ru_utime) - seconds(usageBefore.ru_stime);
    }
    // The peer's own processor time, beside our read's CPU column (the machine may be busy).
    state.counters["peer_cpu_ms"] = benchmark::Counter(childCpu * 1000, benchmark::Counter::kAvgIterations);
}

// Debian 12's orcus-xlsx (0.17) exits with 1 after loading a good workbook completely, and
// with 0 on garbage, so its status proves nothing. Whether it really loads this file is
// checked once, untimed, by its CSV export: one sheet of `rows` lines, the first and the
// last cultivar where make_cultivars_xlsx.py put them.
QString orcusLoadFailure()
{
    QTemporaryDir out;
    if (!out.isValid())
        return QStringLiteral("no temporary directory for orcus-xlsx's CSV");
    QProcess orcus;
    orcus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    orcus.setStandardOutputFile(QProcess::nullDevice());
    orcus.start(QStringLiteral("orcus-xlsx"), {QStringLiteral("--output-format"), QStringLiteral("csv"),
                                               QStringLiteral("--output"), out.path(), workbookPath});
    if (!orcus.waitForFinished(-1) || orcus.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("orcus-xlsx crashed on the workbook");
    const QStringList csvs = QDir(out.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
    if (csvs.size() != 1)
        return QStringLiteral("orcus-xlsx wrote %1 CSV sheets, not 1").arg(csvs.size());
    QFile csv(QDir(out.path()).filePath(csvs.first()));
    if (!csv.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read orcus-xlsx's CSV");
    const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
    if (lines.size() != rows || !lines.first().startsWith("Cultivar 000001,") ||
        !lines.last().startsWith("Cultivar " + QByteArray::number(rows).rightJustified(6, '0') + ','))
        return QStringLiteral("orcus-xlsx loaded %1 rows, not the workbook's %2").arg(lines.size()).arg(rows);
    return {};
}

void BM_OrcusXlsx200k(benchmark::State& state)
{
    if (!QStandardPaths::findExecutable(QStringLiteral("orcus-xlsx")).isEmpty() && ensureWorkbook()) {
        static const QString failure = orcusLoadFailure();
        if (!failure.isEmpty()) {
            state.SkipWithError(qPrintable(failure));
            return;
        }
    }
    runPeer(state, QStringLiteral("orcus-xlsx"),
            {QStringLiteral("--output-format"), QStringLiteral("none"), workbookPath}, false);
}
BENCHMARK(BM_OrcusXlsx200k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_OpenpyxlReadOnly200k(benchmark::State& state)
{
    runPeer(state, QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VARNEL_BENCH_SOURCE_DIR "/openpyxl_read_only.py"), workbookPath});
}
BENCHMARK(BM_OpenpyxlReadOnly200k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
