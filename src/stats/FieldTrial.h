// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Errors.h"

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

// The analysis of one trait of a field trial: p populations, each grown as S0, S1 and S2
// (inbreeding coefficients F = 0, 1/2, 3/4), in b randomised complete blocks. The model is
// plot = block + population x generation, fitted by least squares with fixed effects.
//
// Missing plots are allowed. Each term's sum of squares is then its type III sum of squares
// (the rise in the residual sum of squares when the term's columns are removed from the full
// model in sum-to-zero coding), and the cell means are least-squares means. With every plot
// present all of it reduces to the classical partition and to the plain means.
//
// The fit follows the design: cell means are absorbed and only a b x b system for the
// blocks is solved, so a trial with thousands of populations costs O(p b^2).

namespace varnel::stats {

inline constexpr int GenerationCount = 3;

// S0, S1, S2.
inline constexpr std::array<double, GenerationCount> InbreedingCoefficients{0.0, 0.5, 0.75};

// Orthogonal contrasts in F over S0, S1, S2: the linear one and the deviation from
// linearity (the curvature L = S0 - 3 S1 + 2 S2).
inline constexpr std::array<double, GenerationCount> LinearContrast{-5.0, 1.0, 4.0};
inline constexpr std::array<double, GenerationCount> DeviationContrast{1.0, -3.0, 2.0};

// The plots of one trait. At most one plot per population, generation and block; NaN marks
// a missing plot.
struct TrialPlots
{
    int populations = 0;
    int blocks = 0;
    std::vector<double> values; // size populations * 3 * blocks, see index()

    std::size_t index(int population, int generation, int block) const
    {
        return (std::size_t(population) * GenerationCount + std::size_t(generation)) * std::size_t(blocks) +
               std::size_t(block);
    }
    double& at(int population, int generation, int block)
    {
        return values[index(population, generation, block)];
    }
    double at(int population, int generation, int block) const
    {
        return values[index(population, generation, block)];
    }

    // Every plot missing, ready to be filled.
    static TrialPlots allMissing(int populations, int blocks);
};

// The rows of the analysis-of-variance table, in the order they are shown.
enum class AnovaTerm {
    Blocks,
    Populations,
    Generations,
    Linear,    // split of Generations
    Deviation, // split of Generations
    PopulationsByGenerations,
    PopulationsByLinear,    // split of PopulationsByGenerations
    PopulationsByDeviation, // split of PopulationsByGenerations
    Residual,
    Total,
};
inline constexpr int AnovaRowCount = 10;

struct AnovaRow
{
    AnovaTerm term = AnovaTerm::Total;
    QString name;             // FV: "Blocos", "Populações", ..., "Resíduo", "Total"
    bool split = false;       // a part of the nearest row above that is not a split; shown indented
    int df = 0;               // GL
    double ss = 0;            // SQ
    std::optional<double> ms; // QM; none for Total and for a row without degrees of freedom
    std::optional<double> f;  // QM / QMR; none for Resíduo, Total, and when QMR is 0
    std::optional<double> p;  // Pr > F from Fisher's F(df, residual df), with f
};

// The Portuguese name of a row, as the table shows it.
QString anovaTermName(AnovaTerm term);

// A population x generation least-squares mean: the cell's prediction averaged over the
// blocks.
struct CellMean
{
    double mean = 0;
    double standardError = 0; // sqrt(QMR * variance factor)
    int plots = 0;            // plots of the cell that were observed
};

struct TrialFit
{
    int populations = 0;
    int blocks = 0;

    std::vector<AnovaRow> anova; // AnovaRowCount rows, in AnovaTerm order

    double generalMean = 0;        // of the observed plots
    std::optional<double> cv;      // 100 sqrt(QMR) / mean, in %; none when the mean is 0
    double residualMeanSquare = 0; // QMR
    int residualDf = 0;
    int observedPlots = 0;
    int missingPlots = 0;
    bool adjusted = false; // the table and the means are adjusted for missing plots

    std::vector<CellMean> means; // [population * 3 + generation]

    // Per population, the covariance matrix of its three least-squares means in units of
    // the error variance (multiply by QMR for the estimate), row-major over S0, S1, S2.
    // 1/b times the identity when nothing is missing.
    std::vector<std::array<double, 9>> meanCovariance;

    const AnovaRow& row(AnovaTerm term) const { return anova[std::size_t(term)]; }
    const CellMean& mean(int population, int generation) const
    {
        return means[std::size_t(population) * GenerationCount + std::size_t(generation)];
    }

    // QMR c' V c: the estimated variance of the contrast sum_g c_g mean(population, g), e.g.
    // of the least-squares slope in F, whose coefficients are (-10, 2, 8) / 7.
    double contrastVariance(int population, std::array<double, GenerationCount> coefficients) const;
};

// The fit's refusal of values so large that its sums of squares pass the largest double;
// `plot` is the largest value's index in TrialPlots::values, for callers that can name its
// cell.
class ValuesTooLarge : public Error
{
public:
    ValuesTooLarge(QString message, std::size_t plot) : Error(std::move(message)), m_plot(plot) {}
    std::size_t plot() const { return m_plot; }

private:
    std::size_t m_plot;
};

// Fits the model. Throws varnel::Error, in Portuguese, when the design does not allow every
// effect to be estimated: fewer than two blocks, a population and generation without plots,
// blocks not linked through the plots, no residual degrees of freedom, or an infinite value;
// ValuesTooLarge when the values overflow the sums. Populations, generations and blocks in
// the messages are numbered from 1 (S0-S2).
TrialFit fitTrial(const TrialPlots& plots);

namespace detail {
// The general (missing-plot) fit even when every plot is present; fitTrial uses the closed
// forms then. For tests that check both against the same figures.
TrialFit fitTrialAbsorbed(const TrialPlots& plots);
} // namespace detail

} // namespace varnel::stats
