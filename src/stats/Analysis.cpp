// SPDX-License-Identifier: GPL-3.0-or-later
#include "stats/Analysis.h"

#include "core/CellStore.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "stats/FieldTrial.h"

#include <boost/math/distributions/students_t.hpp>

#include <cmath>

namespace varnel {

namespace {

// Fits a least-squares line to three means S0, S1 and S2, derives further figures from it, and
// adds standard errors, tests and a confidence interval when a usable trial error is given. Both
// analysePopulation overloads fit the line first, then take the inference either from closed
// formulas in QMR / r or from contrasts over a covariance matrix. The analysisTable overloads do
// this row by row, flatten each result with analysisFigures and write it as text. Headings and
// figures are matched by position alone, so analysisColumns, analysisFigures and the table must
// change together. A division by zero travels as nullopt and ends as a dash.
std::optional<double> ratio(double numerator, double denominator)
{
    if (denominator == 0)
        return std::nullopt;
    return numerator / denominator;
}

// c' V c over S0, S1, S2.
double quadratic(const MeanCovariance& v, const std::array<double, 3>& c)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += c[std::size_t(i)] * v[std::size_t(i * 3 + j)] * c[std::size_t(j)];
    return sum;
}
// a' V b, the covariance of two contrasts in units of QMR. With V = I, slope against intercept
// gives (-130 + 6 - 16) / 98 = -10/7, the constant inferNominal uses.
double bilinear(const MeanCovariance& v, const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += a[std::size_t(i)] * v[std::size_t(i * 3 + j)] * b[std::size_t(j)];
    return sum;
}

// The figures as contrasts of S0, S1, S2: B = (-10, 2, 8)/7, u0 = (13, 3, -2)/14,
// A = u0 + B = (-1, 1, 2)/2, L = (1, -3, 2). With V = I/r they give the textbook
// 24/7r, 13/14r, 1.5/r and 14/r.
constexpr std::array<double, 3> slopeContrast{-10.0 / 7, 2.0 / 7, 8.0 / 7};
constexpr std::array<double, 3> interceptContrast{13.0 / 14, 3.0 / 14, -2.0 / 14};
// Must stay the sum of the two contrasts above: the first entry is 13/14 - 20/14 = -1/2.
constexpr std::array<double, 3> inbredContrast{-0.5, 0.5, 1.0};
// Vanishes on any straight line in F: the weights sum to 0, and so do the weights times F, -3/2 +
// 2 * 3/4.
constexpr std::array<double, 3> curvatureContrast{1.0, -3.0, 2.0};

// The standard errors from the means' own covariance V: Var(c'm) = QMR c'Vc.
SlopeInference infer(const PopulationAnalysis& fit, const TrialError& error, const MeanCovariance& v)
{
    const double qmr = error.meanSquare;
    SlopeInference in;
    in.seSlope = std::sqrt(qmr * quadratic(v, slopeContrast));
    in.tSlope = fit.slope / in.seSlope;
    in.pSlope = twoSidedP(in.tSlope, error.degreesOfFreedom);
    // The 0.975 quantile leaves 2.5% in each tail, which makes the interval a two-sided 95% one.
    const double margin = studentQuantile(0.975, error.degreesOfFreedom) * in.seSlope;
    in.slopeLow = fit.slope - margin;
    in.slopeHigh = fit.slope + margin;
    in.tLinearity = fit.curvature / std::sqrt(qmr * quadratic(v, curvatureContrast));
    in.pLinearity = twoSidedP(in.tLinearity, error.degreesOfFreedom);
    const double varIntercept = quadratic(v, interceptContrast);
    in.seIntercept = std::sqrt(qmr * varIntercept);
    in.seInbredMean = std::sqrt(qmr * quadratic(v, inbredContrast));
    // Without this guard dB and dU would divide by zero; seSlopePercent stays empty instead, as
    // slopePercent does.
    if (fit.intercept != 0) {
        // B% = 100 B / u0 by the delta method.
        const double u0 = fit.intercept;
        const double dB = 100.0 / u0;
        // dB and dU are the partial derivatives of 100 B / u0 by B and by u0. B and u0 come from
        // the same means, so the covariance term below cannot be dropped.
        const double dU = -100.0 * fit.slope / (u0 * u0);
        const double variance = (dB * dB * quadratic(v, slopeContrast) + dU * dU * varIntercept +
                                 2.0 * dB * dU * bilinear(v, slopeContrast, interceptContrast)) *
                                qmr;
        // Rounding can leave a variance that should be near zero slightly negative, and the square
        // root would then be NaN.
        in.seSlopePercent = std::sqrt(std::max(0.0, variance));
    }
    return in;
}

// The textbook formulas for r plots per mean, as a means workbook with a typed error has
// always had them.
SlopeInference inferNominal(const PopulationAnalysis& fit, const TrialError& error)
{
    // The variance of one mean of r plots. With QMR = 7 and r = 2 it is 3.5, so SE(B) = sqrt(24/7
    // * 3.5) = sqrt(12), about 3.46, and the divisor of the linearity test is sqrt(14 * 3.5) = 7.
    const double perReplicate = error.meanSquare / error.replicates;
    SlopeInference in;
    in.seSlope = std::sqrt(24.0 / 7.0 * perReplicate);
    in.tSlope = fit.slope / in.seSlope;
    in.pSlope = twoSidedP(in.tSlope, error.degreesOfFreedom);
    const double margin = studentQuantile(0.975, error.degreesOfFreedom) * in.seSlope;
    in.slopeLow = fit.slope - margin;
    in.slopeHigh = fit.slope + margin;
    in.tLinearity = fit.curvature / std::sqrt(14.0 * perReplicate);
    in.pLinearity = twoSidedP(in.tLinearity, error.degreesOfFreedom);
    in.seIntercept = std::sqrt(13.0 / 14.0 * perReplicate);
    in.seInbredMean = std::sqrt(1.5 * perReplicate);
    if (fit.intercept != 0) {
        // B% = 100 B / u0; Var(B) = 24/7, Var(u0) = 13/14, Cov(B, u0) = -10/7, all times QMR / r.
        const double u0 = fit.intercept;
        const double dB = 100.0 / u0;
        const double dU = -100.0 * fit.slope / (u0 * u0);
        // For B = -4, u0 = 10 and QMR / r = 3.5, dB is 10 and dU is 4; the three terms come to
        // 1200 + 52 - 400 = 852, so SE(B%) is about 29.2.
        const double variance =
            (dB * dB * 24.0 / 7.0 + dU * dU * 13.0 / 14.0 + 2.0 * dB * dU * (-10.0 / 7.0)) * perReplicate;
        in.seSlopePercent = std::sqrt(std::max(0.0, variance));
    }
    return in;
}

} // namespace

// Gate for both inference paths: it keeps zero out of the divisors QMR and r, and keeps degrees of
// freedom below 1 away from the t distribution. The finiteness test is what rejects an infinite
// mean square.
bool isUsable(const TrialError& error)
{
    return std::isfinite(error.meanSquare) && error.meanSquare > 0 && error.replicates >= 1 &&
           error.degreesOfFreedom >= 1;
}

namespace {

PopulationAnalysis analyseLine(double s0, double s1, double s2)
{
    // Worked case: means 10, 8, 7 give depressions of 20% and 30%, B = 2 * (-50 + 8 + 28) / 7 =
    // -4, u0 = 25/3 + 5/3 = 10, A = 6, B% = -40, L = 0 and a decline ratio of 0.5.
    PopulationAnalysis a;
    a.observedDepression1 = ratio(100.0 * (s0 - s1), s0);
    a.observedDepression2 = ratio(100.0 * (s0 - s2), s0);

    // F = 0, 1/2, 3/4: mean F 5/12, Sxx 7/24.
    a.slope = 2.0 * (-5.0 * s0 + s1 + 4.0 * s2) / 7.0;
    // The fitted line passes through the point (mean F, mean of the three means), so the slope has
    // to be computed first.
    a.intercept = (s0 + s1 + s2) / 3.0 - a.slope * 5.0 / 12.0;
    a.dominance = -a.slope;
    a.inbredMean = a.intercept + a.slope;
    a.slopePercent = ratio(100.0 * a.slope, a.intercept);

    // Means 10, 8, 6 fall too fast at the end for a line: L = 10 - 24 + 12 = -2, and S1 lies 6/14,
    // about 0.43, above the line.
    a.curvature = s0 - 3.0 * s1 + 2.0 * s2;
    a.s1Deviation = -3.0 * a.curvature / 14.0;
    a.s1DeviationPercent = ratio(100.0 * a.s1Deviation, a.intercept);
    a.declineRatio = ratio(s1 - s2, s0 - s1);
    return a;
}

} // namespace

// A missing or unusable error is not reported as a failure: the line figures are returned and
// inference stays empty.
PopulationAnalysis analysePopulation(double s0, double s1, double s2, const std::optional<TrialError>& error)
{
    PopulationAnalysis a = analyseLine(s0, s1, s2);
    if (error && isUsable(*error))
        a.inference = inferNominal(a, *error);
    return a;
}

PopulationAnalysis analysePopulation(double s0, double s1, double s2, const TrialError& error,
                                     const MeanCovariance& covariance)
{
    // isUsable also tests replicates, so a count below 1 drops the inference here even though
    // infer does not read it.
    PopulationAnalysis a = analyseLine(s0, s1, s2);
    if (isUsable(error))
        a.inference = infer(a, error, covariance);
    return a;
}

FittedTrialError fittedTrialError(const stats::TrialFit& fit)
{
    FittedTrialError fitted;
    // The initialisers are positional: mean square, replicates, degrees of freedom. The last two
    // are both integers, so swapping them would go unnoticed by the compiler.
    fitted.error = TrialError{fit.residualMeanSquare, fit.blocks, fit.residualDf};
    fitted.meanCovariance = fit.meanCovariance;
    return fitted;
}

const std::vector<AnalysisColumn>& analysisColumns()
{
    // Built once on the first call, so the returned reference stays valid for later callers. The
    // eleven plain columns must come before the ten inference ones, because tableOf hides the
    // latter by cutting the list short.
    static const std::vector<AnalysisColumn> columns{
        {QStringLiteral("ID1%"), QStringLiteral("Depressão observada de S0 a S1: 100·(S0 − S1)/S0, em %"),
         false},
        {QStringLiteral("ID2%"), QStringLiteral("Depressão observada de S0 a S2: 100·(S0 − S2)/S0, em %"),
         false},
        {QStringLiteral("u0 exato"),
         QStringLiteral("Intercepto exato da reta de mínimos quadrados (F = 0), em unidades do caráter"),
         false},
        {QStringLiteral("B exato"),
         QStringLiteral(
             "Inclinação exata da reta: variação da média de F = 0 a F = 1, em unidades do caráter"),
         false},
        {QStringLiteral("d = -B"),
         QStringLiteral("Efeito de dominância estimado, d = −B, em unidades do caráter"), false},
        {QStringLiteral("A = u0 + B"),
         QStringLiteral(
             "Média prevista da linhagem endogâmica (F = 1): extrapolação de F ≤ 3/4, em unidades do "
             "caráter"),
         false},
        {QStringLiteral("B% exato"), QStringLiteral("100·B/u0: inclinação em % do intercepto"), false},
        {QStringLiteral("L"),
         QStringLiteral(
             "Curvatura L = S0 − 3·S1 + 2·S2 (zero quando o declínio é linear), em unidades do caráter"),
         false},
        {QStringLiteral("e1"),
         QStringLiteral("Desvio de S1 em relação à reta, e1 = −3L/14, em unidades do caráter"), false},
        {QStringLiteral("e1 %"), QStringLiteral("Desvio de S1 em relação à reta, em % de u0"), false},
        {QStringLiteral("(S1-S2)/(S0-S1)"),
         QStringLiteral("Razão entre as quedas sucessivas: 0,5 quando o declínio é linear em F"), false},
        {QStringLiteral("EP(B)"), QStringLiteral("Erro-padrão de B, √(24·QMR/(7r))"), true},
        {QStringLiteral("B IC95% inf"),
         QStringLiteral("Limite inferior do intervalo de 95% de confiança de B"), true},
        {QStringLiteral("B IC95% sup"),
         QStringLiteral("Limite superior do intervalo de 95% de confiança de B"), true},
        {QStringLiteral("t(B)"), QStringLiteral("t do teste de B = 0, com os graus de liberdade do resíduo"),
         true},
        {QStringLiteral("p(B)"), QStringLiteral("Valor-p bilateral do teste de B = 0"), true},
        {QStringLiteral("t(L)"), QStringLiteral("t do teste de linearidade, L/√(14·QMR/r)"), true},
        {QStringLiteral("p(L)"), QStringLiteral("Valor-p bilateral do teste de linearidade"), true},
        {QStringLiteral("EP(u0)"), QStringLiteral("Erro-padrão de u0, √(13·QMR/(14r))"), true},
        {QStringLiteral("EP(A)"),
         QStringLiteral("Erro-padrão de A = u0 + B, √(1,5·QMR/r): extrapolação para F = 1"), true},
        {QStringLiteral("EP(B%)"), QStringLiteral("Erro-padrão de B% pelo método delta"), true},
    };
    return columns;
}

std::vector<std::optional<double>> analysisFigures(const PopulationAnalysis& a)
{
    std::vector<std::optional<double>> figures{
        a.observedDepression1, a.observedDepression2, a.intercept,    a.slope,
        a.dominance,           a.inbredMean,          a.slopePercent, a.curvature,
        a.s1Deviation,         a.s1DeviationPercent,  a.declineRatio,
    };
    if (a.inference) {
        const SlopeInference& in = *a.inference;
        // Follows the headings, not the field order of SlopeInference: both interval limits come
        // before t and p.
        figures.insert(figures.end(),
                       {in.seSlope, in.slopeLow, in.slopeHigh, in.tSlope, in.pSlope, in.tLinearity,
                        in.pLinearity, in.seIntercept, in.seInbredMean, in.seSlopePercent});
    } else {
        // Pads with nullopt to the full column count, so the result can be indexed by column
        // whether or not there is inference.
        figures.resize(analysisColumns().size());
    }
    return figures;
}

QString analysisFigureText(const std::optional<double>& figure, QChar decimalSeparator)
{
    // Infinite and NaN values also become a dash, so an overflowing statistic is not printed as a
    // number.
    if (!figure || !std::isfinite(*figure))
        return undefinedFigureText;
    return formatFixed4(*figure, decimalSeparator);
}

namespace {

// The table of analysisTable; `analyse` gives a grid row's analysis from its three means.
template <class Analyse>
CellStore tableOf(const CellStore& grid, QChar decimalSeparator, bool withInference, Analyse analyse)
{
    const auto& columns = analysisColumns();
    int shown = 0;
    // Counts 21 columns with inference or 11 without; the loops below then take the first that
    // many entries of the column list.
    for (const auto& column : columns)
        shown += withInference || !column.inference;

    CellStore table;
    table.setColCount(1 + shown);
    table.setRowCount(grid.rowCount());
    table.setCell(0, 0, QStringLiteral("População"));
    for (int c = 0; c < shown; ++c)
        table.setCell(1 + c, 0, columns[size_t(c)].heading);
    for (int row = 1; row < grid.rowCount(); ++row) {
        table.setCell(0, row, grid.cell(0, row));
        // Starts with every figure empty, so a row whose means fail to parse keeps its name and
        // gets dashes, and the loop goes on to the next row.
        std::vector<std::optional<double>> figures(columns.size());
        try {
            const auto mean = [&](int col) {
                return double(parseNumber(grid.cell(col, row), decimalSeparator));
            };
            figures = analysisFigures(analyse(row, mean(1), mean(2), mean(3)));
        } catch (const EConvertError&) {
        }
        for (int c = 0; c < shown; ++c)
            table.setCell(1 + c, row, analysisFigureText(figures[size_t(c)], decimalSeparator));
    }
    return table;
}

} // namespace

CellStore analysisTable(const CellStore& grid, QChar decimalSeparator, const std::optional<TrialError>& error)
{
    // The column choice holds for the whole table and uses the same test as analysePopulation, so
    // inference columns appear exactly when the rows can fill them.
    return tableOf(grid, decimalSeparator, error && isUsable(*error),
                   [&](int, double s0, double s1, double s2) { return analysePopulation(s0, s1, s2, error); });
}

CellStore analysisTable(const CellStore& grid, QChar decimalSeparator, const FittedTrialError& error)
{
    return tableOf(grid, decimalSeparator, isUsable(error.error), [&](int row, double s0, double s1, double s2) {
        // Row 0 holds the headings, so grid row 1 belongs to covariance 0. The grid must keep the
        // population order of the fit, since names are not compared.
        const std::size_t population = std::size_t(row - 1);
        if (population < error.meanCovariance.size())
            return analysePopulation(s0, s1, s2, error.error, error.meanCovariance[population]);
        // The row still gets its line figures, with dashes in any inference columns.
        return analysePopulation(s0, s1, s2, std::nullopt); // a row the fit does not know
    });
}

// Expects a probability strictly between 0 and 1 and positive degrees of freedom; the inference
// code reaches it after isUsable has checked the latter.
double studentQuantile(double probability, int degreesOfFreedom)
{
    const boost::math::students_t t(degreesOfFreedom);
    return boost::math::quantile(t, probability);
}

double twoSidedP(double t, int degreesOfFreedom)
{
    // An infinite t gives p = 0, its limit, while NaN is passed on so that the figure later shows
    // as a dash.
    if (!std::isfinite(t))
        return std::isnan(t) ? t : 0.0;
    const boost::math::students_t dist(degreesOfFreedom);
    // The upper tail is asked for directly, because 1 - cdf would lose a very small p to rounding.
    // Doubling it relies on the symmetry of t: t = 0 gives 2 * 0.5 = 1, and the sign of t does not
    // matter.
    return 2.0 * boost::math::cdf(boost::math::complement(dist, std::fabs(t)));
}

} // namespace varnel
