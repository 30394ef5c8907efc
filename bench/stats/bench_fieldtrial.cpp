// SPDX-License-Identifier: GPL-3.0-or-later
// The field trial's analysis of variance on 1,000 populations x S0, S1, S2 x 4 blocks x 5 traits
// (60,000 plots): every plot present, and 2% of them missing.
//
// Where Rscript is on the PATH, the same plots are written to a CSV and R fits
// lm(y ~ block + pop * gen) with anova() and drop1(, . ~ ., test = "F") in sum-to-zero
// coding, in the same run. R times its own fits (not its start-up or the CSV reading); the
// fit here is timed on the same traits right after, and the ratio is reported. R's sums of
// squares are compared with ours as well (max_rel_diff). R's lm takes minutes per trait at
// this size, so by default it fits the first trait only; VARNEL_BENCH_R_TRAITS=5 fits all.
// Without R those comparisons are left out, with a note.
//
//   taskset -c 0 bench_fieldtrial --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "stats/FieldTrial.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

using namespace varnel::stats;

namespace {

constexpr int Populations = 1000;
constexpr int Blocks = 4;
constexpr int Traits = 5;

// Plausible traits: a population effect, depression with inbreeding that varies between
// populations, a block effect and plot noise, each trait on its own scale.
std::vector<TrialPlots> makeTrial(double missingFraction)
{
    std::mt19937_64 rng(20240607);
    std::normal_distribution<double> normal(0, 1);
    std::uniform_real_distribution<double> uniform(0, 1);
    std::vector<TrialPlots> traits;
    for (int trait = 0; trait < Traits; ++trait) {
        const double scale = std::pow(10.0, trait % 3);
        TrialPlots plots = TrialPlots::allMissing(Populations, Blocks);
        std::vector<double> block(Blocks);
        for (double& v : block)
            v = 0.05 * scale * normal(rng);
        for (int i = 0; i < Populations; ++i) {
            const double level = scale * (5 + 0.5 * normal(rng));
            const double depression = scale * (0.8 + 0.3 * normal(rng));
            for (int g = 0; g < GenerationCount; ++g)
                for (int j = 0; j < Blocks; ++j)
                    plots.at(i, g, j) =
                        level - depression * InbreedingCoefficients[g] + block[j] + 0.3 * scale * normal(rng);
        }
        // Missing plots anywhere, as long as every population keeps each generation somewhere.
        for (int i = 0; i < Populations; ++i)
            for (int g = 0; g < GenerationCount; ++g) {
                int left = Blocks;
                for (int j = 0; j < Blocks; ++j)
                    if (uniform(rng) < missingFraction && left > 1) {
                        plots.at(i, g, j) = std::numeric_limits<double>::quiet_NaN();
                        --left;
                    }
            }
        traits.push_back(std::move(plots));
    }
    return traits;
}

const std::vector<TrialPlots>& trial(bool missing)
{
    static const std::vector<TrialPlots> balanced = makeTrial(0);
    static const std::vector<TrialPlots> unbalanced = makeTrial(0.02);
    return missing ? unbalanced : balanced;
}

void fitAll(benchmark::State& state, bool missing)
{
    const auto& traits = trial(missing);
    int missingPlots = 0;
    for (auto _ : state) {
        missingPlots = 0;
        for (const TrialPlots& plots : traits) {
            TrialFit fit = fitTrial(plots);
            missingPlots += fit.missingPlots;
            benchmark::DoNotOptimize(fit);
        }
    }
    state.counters["plots"] = double(traits.size() * traits.front().values.size());
    state.counters["missing"] = missingPlots;
}

void BM_FieldTrialBalanced(benchmark::State& state)
{
    fitAll(state, false);
}
void BM_FieldTrialMissing2pct(benchmark::State& state)
{
    fitAll(state, true);
}

// --- R, side by side ---------------------------------------------------------------------------

const char* const RScript = R"(
options(contrasts = c("contr.sum", "contr.poly"))
args <- commandArgs(TRUE)
d <- read.csv(args[1])
d$pop <- factor(d$pop); d$gen <- factor(d$gen); d$block <- factor(d$block)
traits <- grep("^y", names(d), value = TRUE)
out <- file(args[2], "w")
for (trait in traits) {
  d$y <- d[[trait]]
  t0 <- proc.time()[["elapsed"]]
  fit <- lm(y ~ block + pop * gen, data = d)
  a <- anova(fit)
  d1 <- drop1(fit, . ~ ., test = "F")
  seconds <- proc.time()[["elapsed"]] - t0
  ss <- d1[c("block", "pop", "gen", "pop:gen"), "Sum of Sq"]
  writeLines(paste(c(seconds, ss, deviance(fit)), collapse = " "), out)
}
close(out)
)";

QString rscript()
{
    return QStandardPaths::findExecutable(QStringLiteral("Rscript"));
}

int rTraits()
{
    const char* env = std::getenv("VARNEL_BENCH_R_TRAITS");
    const int n = env ? std::atoi(env) : 1;
    return std::clamp(n, 1, Traits);
}

bool writeCsv(const QString& path, const std::vector<TrialPlots>& traits, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "pop,gen,block";
    for (int t = 0; t < count; ++t)
        out << ",y" << t + 1;
    out << '\n';
    char number[32];
    for (int i = 0; i < Populations; ++i)
        for (int g = 0; g < GenerationCount; ++g)
            for (int j = 0; j < Blocks; ++j) {
                out << i + 1 << ",S" << g << ',' << j + 1;
                for (int t = 0; t < count; ++t) {
                    const double y = traits[t].at(i, g, j);
                    if (std::isnan(y))
                        out << ",NA";
                    else {
                        std::snprintf(number, sizeof number, "%.17g", y);
                        out << ',' << number;
                    }
                }
                out << '\n';
            }
    return true;
}

void versusR(benchmark::State& state, bool missing)
{
    const auto& traits = trial(missing);
    const int count = rTraits();
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("plots.csv"));
    const QString script = dir.filePath(QStringLiteral("fit.R"));
    const QString result = dir.filePath(QStringLiteral("result.txt"));
    QFile scriptFile(script);
    if (!dir.isValid() || !writeCsv(csv, traits, count) || !scriptFile.open(QIODevice::WriteOnly)) {
        state.SkipWithError("could not write the temporary files");
        return;
    }
    scriptFile.write(RScript);
    scriptFile.close();

    double rSeconds = 0, oursSeconds = 0, maxRelDiff = 0;
    for (auto _ : state) {
        QProcess r;
        r.start(rscript(), {script, csv, result});
        if (!r.waitForFinished(-1) || r.exitCode() != 0) {
            state.SkipWithError(("R failed: " + r.readAllStandardError().toStdString()).c_str());
            return;
        }
        QFile file(result);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            state.SkipWithError("R wrote no result");
            return;
        }
        QTextStream in(&file);
        std::vector<std::vector<double>> rRows;
        rSeconds = 0;
        for (int t = 0; t < count; ++t) {
            std::vector<double> row(6);
            for (double& v : row)
                in >> v;
            rSeconds += row[0];
            rRows.push_back(row);
        }

        // Ours on the same traits, best of a few runs right after R's.
        oursSeconds = std::numeric_limits<double>::infinity();
        std::vector<TrialFit> fits(count);
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            for (int t = 0; t < count; ++t)
                fits[t] = fitTrial(traits[t]);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            oursSeconds = std::min(oursSeconds, took.count());
        }
        maxRelDiff = 0;
        for (int t = 0; t < count; ++t) {
            const TrialFit& f = fits[t];
            const double ours[] = {f.row(AnovaTerm::Blocks).ss, f.row(AnovaTerm::Populations).ss,
                                   f.row(AnovaTerm::Generations).ss,
                                   f.row(AnovaTerm::PopulationsByGenerations).ss,
                                   f.row(AnovaTerm::Residual).ss};
            for (int k = 0; k < 5; ++k)
                maxRelDiff =
                    std::max(maxRelDiff, std::fabs(ours[k] - rRows[t][k + 1]) / std::fabs(rRows[t][k + 1]));
        }
        state.SetIterationTime(rSeconds);
    }
    state.counters["traits"] = count;
    state.counters["R_s"] = rSeconds;
    state.counters["varnel_s"] = oursSeconds;
    state.counters["ratio"] = rSeconds / oursSeconds;
    state.counters["max_rel_diff"] = maxRelDiff;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv); // for QProcess
    // Interleaved: each R comparison right after the fit it is compared with.
    benchmark::RegisterBenchmark("BM_FieldTrialBalanced", BM_FieldTrialBalanced)
        ->Unit(benchmark::kMillisecond);
    const bool haveR = !rscript().isEmpty();
    if (haveR)
        benchmark::RegisterBenchmark("BM_VersusR/balanced", versusR, false)
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1);
    benchmark::RegisterBenchmark("BM_FieldTrialMissing2pct", BM_FieldTrialMissing2pct)
        ->Unit(benchmark::kMillisecond);
    if (haveR)
        benchmark::RegisterBenchmark("BM_VersusR/missing2pct", versusR, true)
            ->Unit(benchmark::kSecond)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1);
    else
        std::fprintf(stderr, "Rscript not found: the comparison with R's lm is left out.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
