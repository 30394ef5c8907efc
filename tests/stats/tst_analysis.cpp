// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CellStore.h"
#include "stats/Analysis.h"
#include "support/CellTextPrinting.h"

#include <QTest>

#include <array>
#include <cmath>

using namespace varnel;

namespace {

// An ordinary least-squares fit over any points, written from first principles, to check
// the closed forms for F = 0, 1/2, 3/4 against.
struct ReferenceFit
{
    // The selfing generations S0, S1 and S2 sit at these F values, all exact in binary. Their mean
    // is 5/12 and their deviations are (-5, 1, 4) / 12, so sxx comes to 42/144 = 7/24.
    static constexpr std::array<long double, 3> f{0.0L, 0.5L, 0.75L};
    // The sums start at zero because the constructor accumulates into them. meanF and sxx stay
    // members, as inference() builds its expected variances from them.
    long double meanF = 0, sxx = 0, intercept = 0, slope = 0;
    std::array<long double, 3> residual{};

    // Takes two passes, since the cross-products need the finished means. With y = (10, 8, 7):
    // meanY = 25/3, sxy = -7/6, slope = -7/6 / (7/24) = -4, intercept = 25/3 + 4 * 5/12 = 10, and
    // the residuals are 0.
    explicit ReferenceFit(const std::array<long double, 3>& y)
    {
        long double meanY = 0;
        for (int i = 0; i < 3; ++i) {
            meanF += f[i] / 3;
            meanY += y[i] / 3;
        }
        long double sxy = 0;
        for (int i = 0; i < 3; ++i) {
            sxx += (f[i] - meanF) * (f[i] - meanF);
            sxy += (f[i] - meanF) * (y[i] - meanY);
        }
        slope = sxy / sxx;
        intercept = meanY - slope * meanF;
        for (int i = 0; i < 3; ++i)
            residual[i] = y[i] - (intercept + slope * f[i]);
    }
};

// Compares in long double, so the reference keeps its extra precision where the platform has it.
// QFAIL returns from this helper alone: the calling test is marked failed but goes on to its next
// comparison.
void compareClose(double actual, long double expected, const char* what)
{
    // Relative for expected values above 1 in size, absolute below that. The floor matters for
    // figures that should be 0, such as the residuals of points on a line, where a purely relative
    // tolerance would allow no rounding at all.
    const long double tolerance = 1e-12L * std::max<long double>(1, std::fabs(expected));
    if (std::fabs(actual - expected) > tolerance)
        QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3")
                             .arg(QLatin1String(what))
                             .arg(actual, 0, 'g', 17)
                             .arg(double(expected), 0, 'g', 17)));
}

} // namespace

// Qt Test pairs a slot with its _data twin by name and runs it once per row. The tests go from the
// figures of one population, without and with a trial error, through the cases where a figure or
// the whole inference has to be absent, to the formatted row and the table built from a grid.
class TestAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void exactFigures_data();
    void exactFigures();
    void inference_data();
    void inference();
    void undefinedFiguresAreAbsent_data();
    void undefinedFiguresAreAbsent();
    void studentTable_data();
    void studentTable();
    void unusableTrialErrorGivesNoInference_data();
    void unusableTrialErrorGivesNoInference();
    void tableRow();
    void tableFromGrid();
};

void TestAnalysis::exactFigures_data()
{
    // Column names and types have to match the QFETCH calls of the test. That is why whole numbers
    // are written 10.0 in the rows: an int streamed into a double column is rejected.
    QTest::addColumn<double>("s0");
    QTest::addColumn<double>("s1");
    QTest::addColumn<double>("s2");
    QTest::newRow("BR 106") << 6.84 << 5.21 << 4.47;
    QTest::newRow("Sintético Elite") << 7.12 << 5.36 << 4.55;
    QTest::newRow("Cateto SE") << 4.86 << 4.12 << 3.77;
    QTest::newRow("10 8 7") << 10.0 << 8.0 << 7.0;
    QTest::newRow("linear decline") << 12.0 << 8.0 << 6.0;
    QTest::newRow("rising") << 3.0 << 3.5 << 4.5;
    // With u0 below zero the sign of the divisor shows: B is about -1.543 and u0 about -2.057, so
    // B% is +75. Dividing by the absolute value of u0 would give -75 and fail.
    QTest::newRow("negative means") << -2.0 << -3.0 << -3.1;
}

void TestAnalysis::exactFigures()
{
    QFETCH(double, s0);
    QFETCH(double, s1);
    QFETCH(double, s2);
    const ReferenceFit ref({s0, s1, s2});
    const PopulationAnalysis a = analysePopulation(s0, s1, s2);

    compareClose(a.intercept, ref.intercept, "u0");
    compareClose(a.slope, ref.slope, "B");
    // d is the slope with its sign turned, positive when the mean falls with inbreeding, and A is
    // the fitted line carried on to F = 1.
    compareClose(a.dominance, -ref.slope, "d");
    compareClose(a.inbredMean, ref.intercept + ref.slope, "A");
    // QVERIFY leaves the test on failure, so the dereference below is not reached with an empty
    // optional.
    QVERIFY(a.slopePercent);
    compareClose(*a.slopePercent, 100 * ref.slope / ref.intercept, "B%");

    // The residuals are (L, -3L, 2L) / 14; e1 is the middle one.
    compareClose(a.curvature / 14, ref.residual[0], "L/14");
    // For BR 106, L = 6.84 - 3 * 5.21 + 2 * 4.47 = 0.15, which makes the residuals 0.0107, -0.0321
    // and 0.0214.
    compareClose(-3 * a.curvature / 14, ref.residual[1], "-3L/14");
    compareClose(2 * a.curvature / 14, ref.residual[2], "2L/14");
    compareClose(a.s1Deviation, ref.residual[1], "e1");
    QVERIFY(a.s1DeviationPercent);
    compareClose(*a.s1DeviationPercent, 100 * ref.residual[1] / ref.intercept, "e1%");

    QVERIFY(a.observedDepression1 && a.observedDepression2 && a.declineRatio);
    compareClose(*a.observedDepression1, 100.0L * (s0 - s1) / s0, "ID1%");
    compareClose(*a.observedDepression2, 100.0L * (s0 - s2) / s0, "ID2%");
    // On a straight line this ratio is 1/2, because F rises by 1/2 from S0 to S1 and by 1/4 from
    // S1 to S2. The widening to long double comes before the subtractions, so the differences are
    // not rounded to double first.
    compareClose(*a.declineRatio, ((long double)s1 - s2) / ((long double)s0 - s1), "ratio");
    QVERIFY(!a.inference);
}

void TestAnalysis::inference_data()
{
    QTest::addColumn<double>("s0");
    QTest::addColumn<double>("s1");
    QTest::addColumn<double>("s2");
    QTest::addColumn<double>("meanSquare");
    QTest::addColumn<int>("replicates");
    QTest::addColumn<int>("df");
    // The three rows put the interval of B on each side of 0 and across it: here t(B) is about
    // -5.8, for Cateto SE about -1.0, and for the rising row about +10 on 3 degrees of freedom.
    QTest::newRow("BR 106, 4 reps") << 6.84 << 5.21 << 4.47 << 0.35 << 4 << 66;
    QTest::newRow("Cateto SE, 2 reps") << 4.86 << 4.12 << 3.77 << 1.2 << 2 << 10;
    QTest::newRow("rising, 1 rep") << 3.0 << 3.5 << 4.5 << 0.01 << 1 << 3;
}

void TestAnalysis::inference()
{
    QFETCH(double, s0);
    QFETCH(double, s1);
    QFETCH(double, s2);
    QFETCH(double, meanSquare);
    QFETCH(int, replicates);
    QFETCH(int, df);
    const ReferenceFit ref({s0, s1, s2});
    const PopulationAnalysis a = analysePopulation(s0, s1, s2, TrialError{meanSquare, replicates, df});
    QVERIFY(a.inference);
    const SlopeInference& in = *a.inference;

    // Each mean is an average of r plots: variance QMR / r.
    const long double sigma2 = (long double)meanSquare / replicates;
    // 1 / sxx = 24/7, so for BR 106 with 4 replicates the variance is 0.35 / 4 * 24/7 = 0.3 and
    // SE(B) is 0.5477.
    const long double varB = sigma2 / ref.sxx;
    // Variance of the fitted line at F = 0, and in the next line at F = 1. The factors of sigma2
    // work out to 13/14 and 3/2; the second is larger because F = 1 lies farther from the mean
    // 5/12.
    const long double varU0 = sigma2 * (1.0L / 3 + ref.meanF * ref.meanF / ref.sxx);
    const long double varA = sigma2 * (1.0L / 3 + (1 - ref.meanF) * (1 - ref.meanF) / ref.sxx);
    // B and u0 come from the same three means and are correlated. The SE of their ratio below
    // needs this term.
    const long double cov = -ref.meanF * sigma2 / ref.sxx;
    compareClose(in.seSlope, std::sqrt(varB), "SE(B)");
    compareClose(in.tSlope, ref.slope / std::sqrt(varB), "t(B)");
    compareClose(in.seIntercept, std::sqrt(varU0), "SE(u0)");
    compareClose(in.seInbredMean, std::sqrt(varA), "SE(u+a)");

    // The linearity contrast (1, -3, 2) has variance 14 sigma2.
    const long double contrast = s0 - 3.0L * s1 + 2.0L * s2;
    compareClose(in.tLinearity, contrast / std::sqrt(14 * sigma2), "t(L)");

    // Delta method for 100 B / u0.
    const long double gB = 100 / ref.intercept, gU = -100 * ref.slope / (ref.intercept * ref.intercept);
    QVERIFY(in.seSlopePercent);
    // gB and gU are the derivatives of 100 B / u0 with respect to B and u0. The cross term cannot
    // be left out, as the covariance is not zero.
    compareClose(*in.seSlopePercent, std::sqrt(gB * gB * varB + gU * gU * varU0 + 2 * gB * gU * cov),
                 "SE(B%)");

    // The interval is symmetric about B, its half-width t(0.975; df) SE(B), and p agrees
    // with the interval: p < 0.05 exactly when it leaves out 0.
    QVERIFY(in.slopeLow < a.slope && a.slope < in.slopeHigh);
    // The quantile comes from the library itself, so this shows that the interval is consistent
    // with it; studentTable() checks the quantile against printed values.
    compareClose((in.slopeHigh - in.slopeLow) / 2, studentQuantile(0.975, df) * std::sqrt(varB), "CI half");
    QCOMPARE(in.pSlope < 0.05, in.slopeHigh < 0 || in.slopeLow > 0);
    QVERIFY(in.pSlope >= 0 && in.pSlope <= 1 && in.pLinearity >= 0 && in.pLinearity <= 1);
}

void TestAnalysis::undefinedFiguresAreAbsent_data()
{
    QTest::addColumn<double>("s0");
    QTest::addColumn<double>("s1");
    QTest::addColumn<double>("s2");
    QTest::addColumn<bool>("hasObserved");
    QTest::addColumn<bool>("hasRatio");
    QTest::addColumn<bool>("hasPercentOfU0");
    // The observed depressions divide by S0 and drop out. The ratio is (1 - 2) / (0 - 1) = 1, and
    // u0 = (13 * 0 + 3 * 1 - 2 * 2) / 14 = -1/14 is not 0, so the percentages of u0 remain.
    QTest::newRow("S0 = 0") << 0.0 << 1.0 << 2.0 << false << true << true;
    QTest::newRow("S0 = S1") << 5.0 << 5.0 << 4.0 << true << false << true;
    // On the line u0 = 0, B = 1.
    QTest::newRow("u0 = 0") << 0.0 << 0.5 << 0.75 << false << true << false;
    // Each divisor is 0 here, yet the slope has a standard error from the trial, so t = 0 and the
    // p value still has to be finite.
    QTest::newRow("all zero") << 0.0 << 0.0 << 0.0 << false << false << false;
}

void TestAnalysis::undefinedFiguresAreAbsent()
{
    QFETCH(double, s0);
    QFETCH(double, s1);
    QFETCH(double, s2);
    QFETCH(bool, hasObserved);
    QFETCH(bool, hasRatio);
    QFETCH(bool, hasPercentOfU0);
    // The trial error is usable, so a missing seSlopePercent can come only from u0 = 0.
    const PopulationAnalysis a = analysePopulation(s0, s1, s2, TrialError{0.5, 3, 20});
    QCOMPARE(a.observedDepression1.has_value(), hasObserved);
    QCOMPARE(a.observedDepression2.has_value(), hasObserved);
    QCOMPARE(a.declineRatio.has_value(), hasRatio);
    QCOMPARE(a.slopePercent.has_value(), hasPercentOfU0);
    QCOMPARE(a.s1DeviationPercent.has_value(), hasPercentOfU0);
    QVERIFY(a.inference);
    QCOMPARE(a.inference->seSlopePercent.has_value(), hasPercentOfU0);
    // Figures that need no division by a mean must stay finite in all the rows, including those
    // where the optional ones are absent.
    for (double v :
         {a.intercept, a.slope, a.inbredMean, a.curvature, a.inference->seSlope, a.inference->pSlope})
        QVERIFY(std::isfinite(v));
}

void TestAnalysis::studentTable_data()
{
    QTest::addColumn<int>("df");
    QTest::addColumn<double>("quantile975");
    // Published two-sided 5% critical values.
    QTest::newRow("df 1") << 1 << 12.706;
    QTest::newRow("df 10") << 10 << 2.228;
    QTest::newRow("df 30") << 30 << 2.042;
    QTest::newRow("df 120") << 120 << 1.980;
}

void TestAnalysis::studentTable()
{
    QFETCH(int, df);
    QFETCH(double, quantile975);
    // The printed values are rounded to three decimals, so half a unit of the last one is the
    // closest agreement that can be asked for.
    QVERIFY(std::fabs(studentQuantile(0.975, df) - quantile975) < 0.0005);
    // At the tabled value the two-sided p is 5%.
    QVERIFY(std::fabs(twoSidedP(quantile975, df) - 0.05) < 0.0005);
    QVERIFY(std::fabs(twoSidedP(-quantile975, df) - 0.05) < 0.0005);
    // At t = 0 the two tails together hold the whole distribution.
    QCOMPARE(twoSidedP(0, df), 1.0);
}

void TestAnalysis::unusableTrialErrorGivesNoInference_data()
{
    QTest::addColumn<double>("meanSquare");
    QTest::addColumn<int>("replicates");
    QTest::addColumn<int>("df");
    QTest::newRow("QMR 0") << 0.0 << 4 << 20;
    QTest::newRow("QMR negative") << -1.0 << 4 << 20;
    // A plain test for a mean square of 0 or less lets NaN through, since comparisons with NaN are
    // false; this row holds isUsable() to rejecting it.
    QTest::newRow("QMR NaN") << std::nan("") << 4 << 20;
    QTest::newRow("no replicates") << 1.0 << 0 << 20;
    QTest::newRow("no df") << 1.0 << 4 << 0;
}

void TestAnalysis::unusableTrialErrorGivesNoInference()
{
    QFETCH(double, meanSquare);
    QFETCH(int, replicates);
    QFETCH(int, df);
    const TrialError error{meanSquare, replicates, df};
    QVERIFY(!isUsable(error));
    // An unusable error does not make the analysis fail: the call returns normally and leaves the
    // inference empty.
    QVERIFY(!analysePopulation(6.84, 5.21, 4.47, error).inference);
}

void TestAnalysis::tableRow()
{
    // BR 106 (6.84, 5.21, 4.47), worked out in exact fractions.
    const PopulationAnalysis plain = analysePopulation(6.84, 5.21, 4.47);
    const auto figures = analysisFigures(plain);
    QCOMPARE(figures.size(), analysisColumns().size());
    QStringList texts;
    for (size_t i = 0; i < figures.size(); ++i)
        texts << analysisFigureText(figures[i], u',');
    // The first eleven figures need no trial error. Their order is part of what is tested: ID1%,
    // ID2%, u0, B, d, A, B%, L, e1, e1% and the ratio.
    QCOMPARE(texts.mid(0, 11), QStringList({"23,8304", "34,6491", "6,8293", "-3,1743", "3,1743", "3,6550",
                                            "-46,4805", "0,1500", "-0,0321", "-0,4707", "0,4540"}));
    // From index 11 on the columns are marked as inference, and without a trial error they show
    // the text for an undefined figure.
    for (size_t i = 11; i < figures.size(); ++i) {
        QVERIFY(analysisColumns()[i].inference);
        QCOMPARE(texts[qsizetype(i)], undefinedFigureText);
    }

    const auto inferred = analysisFigures(analysePopulation(10, 8, 7, TrialError{0.7, 3, 12}));
    QCOMPARE(inferred.size(), analysisColumns().size());
    for (const auto& figure : inferred)
        QVERIFY(figure.has_value());
    // S0 = S1: the ratio alone is undefined, and shown as a dash.
    QCOMPARE(analysisFigureText(analysisFigures(analysePopulation(5, 5, 4))[10], u'.'), undefinedFigureText);
}

void TestAnalysis::tableFromGrid()
{
    CellStore grid;
    grid.setColCount(13);
    grid.setRowCount(3);
    // Cells are addressed as (column, row), and the data start in row 1, below the heading row.
    // The second population has one readable mean out of three, so it keeps its line in the result
    // with each figure undefined.
    const QStringList rows[] = {{"BR 106", "6,84", "5,21", "4,47"}, {"Sem médias", "x", "", "1"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            grid.setCell(c, r + 1, rows[r][c]);

    const CellStore plain = analysisTable(grid, u',', std::nullopt);
    QCOMPARE(plain.colCount(), 12); // the name and the eleven figures without inference
    QCOMPARE(plain.rowCount(), 3);
    QCOMPARE(plain.cell(0, 0), QStringLiteral("População"));
    QCOMPARE(plain.cell(1, 0), QStringLiteral("ID1%"));
    QCOMPARE(plain.cell(0, 1), QStringLiteral("BR 106"));
    QCOMPARE(plain.cell(4, 1), QStringLiteral("-3,1743"));
    QCOMPARE(plain.cell(0, 2), QStringLiteral("Sem médias"));
    for (int c = 1; c < plain.colCount(); ++c)
        QCOMPARE(plain.cell(c, 2), undefinedFigureText);

    // With a trial error the inference columns follow the first eleven figures, which puts EP(B)
    // in column 12, after the name in column 0.
    const CellStore inferred = analysisTable(grid, u',', TrialError{0.35, 4, 66});
    QCOMPARE(inferred.colCount(), 1 + int(analysisColumns().size()));
    QCOMPARE(inferred.cell(12, 0), QStringLiteral("EP(B)"));
    QCOMPARE(inferred.cell(12, 1), QStringLiteral("0,5477")); // sqrt(24 * 0.35 / 28)
}

// Runs the tests without creating an application object. The moc include has to follow, because
// the Q_OBJECT class is declared in this source file.
QTEST_APPLESS_MAIN(TestAnalysis)
#include "tst_analysis.moc"
