// SPDX-License-Identifier: GPL-3.0-or-later
// A full estimation run (100 passes over 10,000 rows) with the library's number texts,
// side by side with a naive run of the same steps that parses with strtold and formats
// with snprintf("%.17Le") plus decimal rounding.
//
//   bench_estimation --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/Estimation.h"
#include "core/NumberText.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace varnel;

namespace {

// Row 0 is the heading row, so this count is also the index of the last data row, which the timed
// loops read back.
constexpr int BenchRows = 10'000;

// Keeps the value and does nothing else, so a run pays for the progress calls but for no display.
struct NullProgress : ProgressSink
{
    int last = 0;
    void setProgress(int value) override { last = value; }
};

// Means with two decimals falling with inbreeding, as in a trial.
CellStore makeGrid(int rows, QChar separator)
{
    // The fixed seed gives every benchmark the same numbers, so the library and naive runs, and
    // both separators, differ only in the work measured.
    QRandomGenerator rng(12345);
    CellStore cells;
    cells.setColCount(EstimatesColumnCount);
    cells.setRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        // s0 runs from 1.00 to 1000.99, and each later mean is 0.6 to 0.999 of the one before it.
        // Column 6 comes from 13*s0 + 3*s1 - 2*s2, which therefore stays positive, so the division
        // by it in column 8 does not throw on this grid.
        const double s0 = 1.0 + rng.bounded(100000) / 100.0;
        const double s1 = s0 * (0.6 + rng.bounded(400) / 1000.0);
        const double s2 = s1 * (0.6 + rng.bounded(400) / 1000.0);
        cells.setCell(0, r, QStringLiteral("cultivar %1").arg(r));
        cells.setCell(1, r, QString::number(s0, 'f', 2).replace(u'.', separator));
        cells.setCell(2, r, QString::number(s1, 'f', 2).replace(u'.', separator));
        cells.setCell(3, r, QString::number(s2, 'f', 2).replace(u'.', separator));
    }
    return cells;
}

// --- the naive way --------------------------------------------------------------------

long double naiveParse(QStringView text, QChar separator)
{
    QByteArray bytes = text.trimmed().toLatin1();
    bytes.replace(char(separator.unicode()), '.');
    char* end = nullptr;
    const long double value = std::strtold(bytes.constData(), &end);
    // Empty text needs its own test: strtold then stops at the terminator, just as after a full
    // parse. Trailing characters leave `end` short of the terminator, and an overflow comes back
    // as infinity.
    if (bytes.isEmpty() || *end != '\0' || std::isinf(value))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// Rounds the decimal digits of the magnitude by hand, half away from zero. 12.03 prints as
// 1.20300000000000000e+01, so six digits are kept, 120300, and the last four become the decimals:
// 12.0300.
QString naiveFormat(long double value, QChar separator)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", std::fabs(value));
    const char* e = std::strchr(buffer, 'e');
    const char* digitsBegin = buffer + 2;
    const int exponent = std::atoi(e + 1);
    std::string significant(1, buffer[0]);
    significant.append(digitsBegin, e);
    // exponent + 1 digits before the separator and four after it. It can be zero or negative: 1e-9
    // gives -4, so no digit is kept or rounded up and the text is 0.0000.
    const int kept = exponent + 5;
    std::string digits;
    for (int i = 0; i < kept; ++i)
        digits.push_back(i < int(significant.size()) ? significant[i] : '0');
    const bool up = kept >= 0 && kept < int(significant.size()) && significant[kept] >= '5';
    // At least one digit must stand before the four decimals. Padding before the carry also gives
    // it a digit to raise when none was kept: 0.00007 has kept 0, becomes 00000, then 00001, and
    // reads 0.0001.
    if (digits.size() < 5)
        digits.insert(0, 5 - digits.size(), '0');
    // The carry runs left through the nines: 3.999996 keeps 39999, the next digit is 9, and the
    // result is 40000, or 4.0000. If all were nines, a leading 1 is added.
    if (up) {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0)
            ++digits[i];
        else
            digits.insert(0, 1, '1');
    }
    while (digits.size() > 5 && digits[0] == '0')
        digits.erase(0, 1);
    // Tested after rounding, so a small negative such as -0.00001 reads 0.0000 without a minus
    // sign.
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    QString text;
    if (value < 0 && !zero)
        text += u'-';
    text += QLatin1StringView(digits.data(), qsizetype(digits.size() - 4));
    text += separator;
    text += QLatin1StringView(digits.data() + digits.size() - 4, 4);
    return text;
}

// Throws where long double division would quietly yield NaN (0/0) or infinity.
long double naiveDivide(long double a, long double b)
{
    if (b == 0) {
        if (a == 0)
            throw EInvalidOp();
        throw EZeroDivide();
    }
    return a / b;
}

// Each figure goes through its text, so later figures use values already rounded to four decimals,
// and the order of the writes matters. Means 10, 8 and 6 give 24.0000 and 8.5000, then 10.1429 and
// -5.1429, then -50.7044 percent, its half -25.3522 and quarter -12.6761, then -0.0514 and 5.0000.
void naiveRow(CellStore& cells, int r, QChar sep)
{
    auto read = [&](int c) { return naiveParse(cells.cell(c, r).toString(), sep); };
    auto write = [&](int c, long double v) { cells.setCell(c, r, naiveFormat(v, sep)); };
    write(4, (read(1) + read(2)) + read(3));
    write(5, read(2) * 0.5L + read(3) * 0.75L);
    write(6, (read(4) * 13 - read(5) * 20) * 0.071429L);
    write(7, (read(5) * 12 - read(4) * 5) * 0.285714L);
    write(8, naiveDivide(read(7), read(6)) * 100);
    write(9, read(8) / 2);
    write(10, read(8) / 4);
    write(11, read(7) / 100);
    write(12, read(6) + read(7));
}

// Columns 1 to 3 are never written, so each pass recomputes the same texts; repeating it only adds
// work.
void naivePasses(CellStore& cells, ProgressSink& progress, QChar sep)
{
    for (int pass = 1; pass <= EstimationPassCount; ++pass) {
        const int n = cells.rowCount() - 1;
        for (int r = 1; r <= n; ++r) {
            naiveRow(cells, r, sep);
            progress.setProgress(pass);
        }
    }
}

// --- full runs --------------------------------------------------------------------------

void BM_EstimationRun(benchmark::State& state)
{
    const QChar sep = state.range(0) ? u',' : u'.';
    const CellStore imported = makeGrid(BenchRows, sep);
    NullProgress progress;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from a grid without figures; the copy is made while the clock is
        // stopped.
        CellStore cells = imported;
        state.ResumeTiming();
        int pass = 0, row = 0;
        runEstimationPasses(cells, progress, pass, row, sep);
        benchmark::DoNotOptimize(cells.cell(12, BenchRows));
    }
    // Inverting the rate gives elapsed seconds divided by row passes, shown with an SI prefix.
    state.counters["ns_per_row_pass"] =
        benchmark::Counter(double(BenchRows) * EstimationPassCount * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EstimationRunNaiveLibc(benchmark::State& state)
{
    const QChar sep = state.range(0) ? u',' : u'.';
    const CellStore imported = makeGrid(BenchRows, sep);
    NullProgress progress;
    // Same texts as the library's run (checked once, outside the timing).
    {
        CellStore a = imported, b = imported;
        int pass = 0, row = 0;
        // One pass is enough to compare, since further naive passes repeat the same texts. Columns
        // 0 to 3 are skipped below because both copies share them as input.
        runEstimationPasses(a, progress, pass, row, sep, 1);
        for (int r = 1; r <= BenchRows; ++r)
            naiveRow(b, r, sep);
        for (int r = 1; r <= BenchRows; ++r)
            for (int c = 4; c < EstimatesColumnCount; ++c)
                if (a.cell(c, r) != b.cell(c, r)) {
                    state.SkipWithError("naive and library texts differ");
                    return;
                }
    }
    for (auto _ : state) {
        state.PauseTiming();
        CellStore cells = imported;
        state.ResumeTiming();
        naivePasses(cells, progress, sep);
        benchmark::DoNotOptimize(cells.cell(12, BenchRows));
    }
    state.counters["ns_per_row_pass"] =
        benchmark::Counter(double(BenchRows) * EstimationPassCount * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// --- the two conversions alone -------------------------------------------------------------

const QString sampleTexts[] = {QStringLiteral("4.52"),     QStringLiteral("12.0300"),
                               QStringLiteral("-27.1131"), QStringLiteral("10.0001"),
                               QStringLiteral("-0.0123"),  QStringLiteral("713.25"),
                               QStringLiteral("-13.5566"), QStringLiteral("0.0000")};
// Includes a carry through nines (-3.999996), a value that rounds to zero (1e-9) and a product
// needing rounding (10.00006 to 10.0001).
const long double sampleValues[] = {12.03L,         4.655L,  -27.1131L / 2, 140 * 0.071429L,
                                    -1.2257L / 100, 713.25L, -3.999996L,    1e-9L};

// The mask 7 cycles through the samples without a division, so both sample tables must keep eight
// entries.
void BM_ParseNumber(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(parseNumber(sampleTexts[i++ & 7], u'.'));
}

void BM_ParseNaiveStrtold(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(naiveParse(sampleTexts[i++ & 7], u'.'));
}

void BM_FormatFixed4(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(formatFixed4(sampleValues[i++ & 7], u'.'));
}

void BM_FormatNaiveSnprintf(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(naiveFormat(sampleValues[i++ & 7], u'.'));
}

} // namespace

// Arg 0 runs with a point as separator, 1 with a comma. Real time is also what the per-row counter
// divides.
BENCHMARK(BM_EstimationRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EstimationRunNaiveLibc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseNumber);
BENCHMARK(BM_ParseNaiveStrtold);
BENCHMARK(BM_FormatFixed4);
BENCHMARK(BM_FormatNaiveSnprintf);

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "C"); // the naive run needs "." from strtold and snprintf
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
