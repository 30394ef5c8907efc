// SPDX-License-Identifier: GPL-3.0-or-later
// The detailed analysis with the error of a fitted field trial: with missing plots each
// standard error is the fitted model's own variance of the figure, here checked against a
// dense least-squares fit written in the test.
#include "core/CellStore.h"
#include "stats/Analysis.h"
#include "stats/FieldTrial.h"
#include "support/CellTextPrinting.h"

#include <QTest>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace varnel;
using namespace varnel::stats;

namespace {

// Marks a missing plot. NaN equals nothing, itself included, so denseFit finds it with std::isnan
// and not with ==.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// 2 populations x S0, S1, S2 x 3 blocks, [population][generation][block].
constexpr double Plots[2][3][3] = {
    {{10.2, 12.1, 11.0}, {8.4, 9.9, 10.3}, {7.1, 7.6, 9.2}},
    {{14.3, 15.0, 13.1}, {11.2, 13.4, 12.0}, {10.5, 9.1, 11.7}},
};

// With withMissing set, the first population loses one S0 and one S2 plot, in different blocks,
// leaving its cells 2, 3 and 2 plots. The second population stays complete, so the two need
// different standard errors.
TrialPlots plots(bool withMissing)
{
    TrialPlots out = TrialPlots::allMissing(2, 3);
    for (int p = 0; p < 2; ++p)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b)
                out.at(p, g, b) = Plots[p][g][b];
    if (withMissing) {
        out.at(0, 2, 1) = NaN;
        out.at(0, 0, 0) = NaN;
    }
    return out;
}

// The dense fit: columns the 6 cell means, then blocks 1 and 2 in sum-to-zero coding (block 3
// is -1 in both). A cell's least-squares mean is its column's coefficient, as the block effects
// sum to zero; its covariance is the inverse of X'X, found by Gauss-Jordan elimination.
struct DenseFit
{
    // Coefficients in column order: the cell mean of population p and generation g is at p * 3 +
    // g, the block effects at 6 and 7.
    std::vector<double> beta;
    // The inverse of X'X without the error variance; multiply by qmr to get covariances.
    std::vector<std::vector<double>> inverse;
    double qmr = 0;
    int df = 0;
};

// Solves the normal equations over the plots present, one row per plot. At least 9 plots must
// remain, because the residual sum of squares is divided by their number less the 8 coefficients.
DenseFit denseFit(const TrialPlots& trial)
{
    const int k = 6 + 2;
    std::vector<std::vector<double>> xtx(k, std::vector<double>(k, 0));
    std::vector<double> xty(k, 0);
    std::vector<std::vector<double>> rows;
    std::vector<double> ys;
    for (int p = 0; p < 2; ++p)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 3; ++b) {
                const double y = trial.at(p, g, b);
                if (std::isnan(y))
                    continue;
                // For example, the second population's S2 plot in block 3 gets 1 in column 5 and
                // -1 in columns 6 and 7.
                std::vector<double> x(k, 0);
                x[std::size_t(p * 3 + g)] = 1;
                if (b < 2)
                    x[std::size_t(6 + b)] = 1;
                else
                    x[6] = x[7] = -1;
                rows.push_back(x);
                ys.push_back(y);
            }
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (int i = 0; i < k; ++i) {
            xty[std::size_t(i)] += rows[r][std::size_t(i)] * ys[r];
            for (int j = 0; j < k; ++j)
                xtx[std::size_t(i)][std::size_t(j)] += rows[r][std::size_t(i)] * rows[r][std::size_t(j)];
        }
    // [X'X | I] -> [I | inverse]
    std::vector<std::vector<double>> a = xtx;
    std::vector<std::vector<double>> inv(k, std::vector<double>(k, 0));
    for (int i = 0; i < k; ++i)
        inv[std::size_t(i)][std::size_t(i)] = 1;
    for (int c = 0; c < k; ++c) {
        // Taking the largest remaining entry of the column as pivot avoids dividing by a zero or
        // tiny diagonal and limits rounding error.
        int pivot = c;
        for (int r = c + 1; r < k; ++r)
            if (std::fabs(a[std::size_t(r)][std::size_t(c)]) > std::fabs(a[std::size_t(pivot)][std::size_t(c)]))
                pivot = r;
        std::swap(a[std::size_t(c)], a[std::size_t(pivot)]);
        // Both halves of the augmented matrix must undergo the same row swaps and subtractions, or
        // inv would not end as the inverse.
        std::swap(inv[std::size_t(c)], inv[std::size_t(pivot)]);
        // Copied first, because the loop overwrites this very entry with 1 and would then divide
        // the remaining entries by 1.
        const double d = a[std::size_t(c)][std::size_t(c)];
        for (int j = 0; j < k; ++j) {
            a[std::size_t(c)][std::size_t(j)] /= d;
            inv[std::size_t(c)][std::size_t(j)] /= d;
        }
        for (int r = 0; r < k; ++r) {
            if (r == c)
                continue;
            // Copied for the same reason as the pivot: the subtraction turns this entry to zero at
            // j == c.
            const double f = a[std::size_t(r)][std::size_t(c)];
            for (int j = 0; j < k; ++j) {
                a[std::size_t(r)][std::size_t(j)] -= f * a[std::size_t(c)][std::size_t(j)];
                inv[std::size_t(r)][std::size_t(j)] -= f * inv[std::size_t(c)][std::size_t(j)];
            }
        }
    }
    DenseFit fit;
    fit.inverse = inv;
    fit.beta.assign(k, 0);
    for (int i = 0; i < k; ++i)
        for (int j = 0; j < k; ++j)
            fit.beta[std::size_t(i)] += inv[std::size_t(i)][std::size_t(j)] * xty[std::size_t(j)];
    double rss = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        double predicted = 0;
        for (int i = 0; i < k; ++i)
            predicted += rows[r][std::size_t(i)] * fit.beta[std::size_t(i)];
        rss += (ys[r] - predicted) * (ys[r] - predicted);
    }
    fit.df = int(rows.size()) - k;
    fit.qmr = rss / fit.df;
    return fit;
}

// Standard error of a weighted sum of one population's three means, sqrt(QMR * c'Vc). The
// off-diagonal terms count, since missing plots make cell means share the uncertainty of the block
// effects. In a complete trial V is 1/3 on the diagonal and zero elsewhere, so the slope weights
// give (100 + 4 + 64) / 49 / 3 = 24/21.
double contrastSe(const DenseFit& fit, int population, std::array<double, 3> c)
{
    double v = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            v += c[std::size_t(i)] * fit.inverse[std::size_t(population * 3 + i)][std::size_t(population * 3 + j)] *
                 c[std::size_t(j)];
    return std::sqrt(fit.qmr * v);
}

// The tolerance is absolute while b is below 1 in size and relative above: b = 50 allows a
// difference of 5e-8. A NaN in a compares false and so fails the check.
bool close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

} // namespace

// Checks the fitted error at three levels. With missing plots, the figures of analysePopulation
// are compared with contrasts of the dense fit; with a complete trial, the same call must agree
// with the one given no covariance; last, the printed table must use the covariance belonging to
// each row.
class TestFittedAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void missingPlotsUseTheModelsOwnVariance();
    void completeTrialGivesTheTextbookFormulas();
    void tableTakesEachRowsPopulation();
};

void TestFittedAnalysis::missingPlotsUseTheModelsOwnVariance()
{
    const TrialPlots trial = plots(true);
    const TrialFit fit = fitTrial(trial);
    const DenseFit dense = denseFit(trial);
    const FittedTrialError error = fittedTrialError(fit);
    QCOMPARE(error.error.degreesOfFreedom, 8); // 16 plots, 6 cells + 2 blocks
    QCOMPARE(dense.df, 8);
    QVERIFY(close(error.error.meanSquare, dense.qmr));
    // The replicate number stays at the 3 blocks although two cells hold only 2 plots; the loss
    // shows in meanCovariance instead.
    QCOMPARE(error.error.replicates, 3);

    for (int p = 0; p < 2; ++p) {
        const double s0 = dense.beta[std::size_t(p * 3)], s1 = dense.beta[std::size_t(p * 3 + 1)],
                     s2 = dense.beta[std::size_t(p * 3 + 2)];
        const PopulationAnalysis a =
            analysePopulation(s0, s1, s2, error.error, error.meanCovariance[std::size_t(p)]);
        // QVERIFY leaves the test function on failure, so the dereference below is reached only
        // when there is an inference.
        QVERIFY(a.inference);
        const SlopeInference& in = *a.inference;
        // Least-squares slope weights for generations at 0, 1/2 and 3/4: the deviations from their
        // mean 5/12 are -5/12, 1/12 and 4/12, divided by their sum of squares 7/24. The intercept
        // weights below give the line at 0, and the inbred mean's weights, intercept plus slope,
        // give it at 1.
        const double seB = contrastSe(dense, p, {-10.0 / 7, 2.0 / 7, 8.0 / 7});
        QVERIFY2(close(in.seSlope, seB), qPrintable(QString::number(in.seSlope - seB)));
        QVERIFY(close(in.seIntercept, contrastSe(dense, p, {13.0 / 14, 3.0 / 14, -2.0 / 14})));
        QVERIFY(close(in.seInbredMean, contrastSe(dense, p, {-0.5, 0.5, 1.0})));
        // The weights 1, -3, 2 cancel for means on a straight line: 10, 8, 7 gives 10 - 24 + 14 =
        // 0.
        QVERIFY(close(in.tLinearity, (s0 - 3 * s1 + 2 * s2) / contrastSe(dense, p, {1, -3, 2})));
        // t(0.975; 8) = 2.306004135 from the table.
        QVERIFY(std::fabs(in.slopeHigh - a.slope - 2.306004135 * seB) < 1e-8);
        // B% = 100 B / u0 by the delta method with the covariance of B and u0.
        const double u0 = a.intercept, b = a.slope;
        // The numerical gradient carries rounding and truncation error, hence the looser relative
        // tolerance of 1e-6 below.
        const double eps = 1e-6;
        const auto bPercent = [&](double ds0, double ds1, double ds2) {
            const PopulationAnalysis moved = analysePopulation(s0 + ds0, s1 + ds1, s2 + ds2);
            return *moved.slopePercent;
        };
        // The gradient of B% in the three means, numerically, then g' V g QMR.
        const std::array<double, 3> grad{(bPercent(eps, 0, 0) - bPercent(-eps, 0, 0)) / (2 * eps),
                                         (bPercent(0, eps, 0) - bPercent(0, -eps, 0)) / (2 * eps),
                                         (bPercent(0, 0, eps) - bPercent(0, 0, -eps)) / (2 * eps)};
        QVERIFY(u0 != 0 && b != 0);
        const double seBPercent = contrastSe(dense, p, grad);
        QVERIFY2(std::fabs(*in.seSlopePercent - seBPercent) < 1e-6 * seBPercent,
                 qPrintable(QStringLiteral("%1 %2").arg(*in.seSlopePercent).arg(seBPercent)));
    }
    // The population with the missing plots is known less well than by the textbook's r.
    const PopulationAnalysis nominal = analysePopulation(1, 2, 3, error.error);
    // Both calls share the same mean square, and the slope's error does not depend on the means,
    // so only the covariance can make a difference. Plot counts of 2, 3 and 2 alone raise the
    // error by a factor of about 1.22, well past the 1.05 asked for.
    const PopulationAnalysis own = analysePopulation(1, 2, 3, error.error, error.meanCovariance[0]);
    QVERIFY(own.inference->seSlope > nominal.inference->seSlope * 1.05);
}

void TestFittedAnalysis::completeTrialGivesTheTextbookFormulas()
{
    const TrialFit fit = fitTrial(plots(false));
    const FittedTrialError error = fittedTrialError(fit);
    QCOMPARE(error.error.degreesOfFreedom, 10); // (6 - 1)(3 - 1)
    const PopulationAnalysis own = analysePopulation(10, 8, 7, error.error, error.meanCovariance[1]);
    const PopulationAnalysis textbook = analysePopulation(10, 8, 7, error.error);
    QVERIFY(close(own.inference->seSlope, std::sqrt(24 * error.error.meanSquare / (7 * 3))));
    QVERIFY(close(own.inference->seSlope, textbook.inference->seSlope));
    QVERIFY(close(own.inference->seIntercept, textbook.inference->seIntercept));
    QVERIFY(close(own.inference->seInbredMean, textbook.inference->seInbredMean));
    QVERIFY(close(*own.inference->seSlopePercent, *textbook.inference->seSlopePercent));
    QVERIFY(close(own.inference->pLinearity, textbook.inference->pLinearity));
}

void TestFittedAnalysis::tableTakesEachRowsPopulation()
{
    const TrialFit fit = fitTrial(plots(true));
    const FittedTrialError error = fittedTrialError(fit);
    // Cells are addressed column first: column 0 holds the label and columns 1 to 3 the means,
    // while row 0 is left empty above one row per population.
    CellStore grid;
    grid.setRowCount(3);
    grid.setColCount(4);
    for (int p = 0; p < 2; ++p) {
        grid.setCell(0, p + 1, QStringLiteral("P%1").arg(p + 1));
        for (int g = 0; g < 3; ++g)
            grid.setCell(1 + g, p + 1, QString::number(fit.mean(p, g).mean, 'g', 17));
    }
    const CellStore table = analysisTable(grid, u'.', error);
    // Stays -1 if no header matches, which the check after the loop rejects before the value is
    // used as a column.
    int seColumn = -1;
    for (int c = 0; c < table.colCount(); ++c)
        if (table.cell(c, 0) == QStringLiteral("EP(B)"))
            seColumn = c;
    QVERIFY(seColumn > 0);
    const DenseFit dense = denseFit(plots(true));
    for (int p = 0; p < 2; ++p) {
        const double expected = contrastSe(dense, p, {-10.0 / 7, 2.0 / 7, 8.0 / 7});
        QCOMPARE(table.cell(seColumn, p + 1).toString(), QString::number(expected, 'f', 4));
    }
    // Guards against one population's covariance serving both rows: the first has missing plots
    // and the second has none.
    QVERIFY(table.cell(seColumn, 1) != table.cell(seColumn, 2));
}

QTEST_GUILESS_MAIN(TestFittedAnalysis)
#include "tst_fittedanalysis.moc"
