// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

// What breeding papers report beside the fitted line, computed exactly from the three
// means at F = 0, 1/2 and 3/4 (1/14 and 2/7, not the grid's six-decimal factors), and,
// when the breeder gives the trial's own replicate error, the inference that error allows.
// Nothing here is derived from the three means' own one-degree-of-freedom residual: with
// three points that residual says nothing about the trial's precision.

namespace varnel {

class CellStore;
namespace stats {
struct TrialFit;
}

// From the breeder's analysis of variance of the trial.
struct TrialError
{
    double meanSquare = 0;    // QMR, the error mean square (> 0)
    int replicates = 0;       // r (>= 1)
    int degreesOfFreedom = 0; // error df (>= 1)
};

struct SlopeInference
{
    double seSlope = 0;  // SE(B) = sqrt(24 QMR / 7r)
    double tSlope = 0;   // B / SE(B), test of B = 0
    double pSlope = 0;   // two-sided
    double slopeLow = 0; // 95% confidence interval of B
    double slopeHigh = 0;
    double tLinearity = 0;                // L / sqrt(14 QMR / r)
    double pLinearity = 0;                // two-sided
    double seIntercept = 0;               // SE(u0) = sqrt(13 QMR / 14r)
    double seInbredMean = 0;              // SE(u+a) = sqrt(1.5 QMR / r), an extrapolation to F = 1
    std::optional<double> seSlopePercent; // SE(B%) by the delta method; none when u0 = 0
};

struct PopulationAnalysis
{
    // Observed depression 100 (S0 - S1) / S0 and 100 (S0 - S2) / S0; none when S0 = 0.
    std::optional<double> observedDepression1;
    std::optional<double> observedDepression2;

    // The exact least-squares line mean = u0 + B F.
    double intercept = 0;               // u0
    double slope = 0;                   // B
    double dominance = 0;               // d = -B
    double inbredMean = 0;              // A = u0 + B, the line extrapolated from F <= 3/4 to F = 1
    std::optional<double> slopePercent; // 100 B / u0; none when u0 = 0

    // Curvature: L = S0 - 3 S1 + 2 S2; the residuals of the line are (L, -3L, 2L) / 14.
    double curvature = 0;
    double s1Deviation = 0;                   // e1 = -3L / 14, in trait units
    std::optional<double> s1DeviationPercent; // 100 e1 / u0; none when u0 = 0
    std::optional<double> declineRatio;       // (S1 - S2) / (S0 - S1), 0.5 when linear; none when S0 = S1

    std::optional<SlopeInference> inference; // only with a trial error
};

// The covariance of a population's means of S0, S1 and S2 in units of the error mean square,
// row-major: I / r when each mean comes from r plots of a complete trial.
using MeanCovariance = std::array<double, 9>;

// The error of a field trial fitted here: QMR, its degrees of freedom and r (the blocks)
// from the fit, and per population (in the grid's row order) the covariance of its three
// least-squares means, which with missing plots is not I / r.
struct FittedTrialError
{
    TrialError error;
    std::vector<MeanCovariance> meanCovariance;
};
FittedTrialError fittedTrialError(const stats::TrialFit& fit);

// True when the trial error can be used: QMR > 0 and finite, r >= 1, df >= 1.
bool isUsable(const TrialError& error);

// Means that are not finite give a result whose figures are not finite either; callers
// read the means from the grid, where they always are.
PopulationAnalysis analysePopulation(double s0, double s1, double s2,
                                     const std::optional<TrialError>& error = std::nullopt);

// The same with the standard errors from the means' own covariance (SE(B), SE(u0), SE(A),
// SE(B%) and the linearity test); error.replicates is then not used.
PopulationAnalysis analysePopulation(double s0, double s1, double s2, const TrialError& error,
                                     const MeanCovariance& covariance);

// Student's t: the quantile t(p; df) and the two-sided p-value of an observed t.
double studentQuantile(double probability, int degreesOfFreedom);
double twoSidedP(double t, int degreesOfFreedom);

// The table the detailed analysis shows, exports and prints: one column per figure after
// the population's name. Inference columns come last and are filled only with a trial error.
struct AnalysisColumn
{
    QString heading;
    QString description; // what the figure is and its unit, for tooltips and --help
    bool inference;
};
const std::vector<AnalysisColumn>& analysisColumns();
// The figures of one population in the order of analysisColumns(); nullopt where a figure
// is undefined (a division by zero) or needs the trial error that was not given.
std::vector<std::optional<double>> analysisFigures(const PopulationAnalysis& analysis);
// A figure as the table shows it: four decimals with the given separator, "–" when absent.
QString analysisFigureText(const std::optional<double>& figure, QChar decimalSeparator);
inline const QString undefinedFigureText = QStringLiteral("–");

// The analysis of every population of an estimates grid as a table of texts: row 0 the
// headings ("População" and analysisColumns(), the inference columns only with a usable
// trial error), then one row per grid row with its name and figure texts. A row whose means
// are not numbers gets dashes.
CellStore analysisTable(const CellStore& grid, QChar decimalSeparator,
                        const std::optional<TrialError>& error);
// The same for the grid of a fitted field trial: grid row i is population i - 1 of the fit,
// and each row's inference uses that population's covariance.
CellStore analysisTable(const CellStore& grid, QChar decimalSeparator, const FittedTrialError& error);

} // namespace varnel
