// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Errors.h"
#include "stats/FieldTrial.h"

#include <QTest>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace varnel;
using namespace varnel::stats;

namespace {

using Fitter = std::function<TrialFit(const TrialPlots&)>;

// Marks a lost plot. It has to be looked for with std::isnan, as NaN is not equal even to itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Linear contrast over S0, S1, S2: 12 (F - 5/12) for F = 0, 1/2, 3/4. It sums to 0 and its squares
// sum to 42.
constexpr std::array<double, 3> L{-5, 1, 4};
// Deviation from linearity. It sums to 0, its squares sum to 14, and it is orthogonal to L (-5 - 3
// + 8 = 0), so in a balanced trial the two split the sum of squares of generations exactly.
constexpr std::array<double, 3> D{1, -3, 2};

// A small field book: 3 populations x S0, S1, S2 x 3 blocks, [population][generation][block].
constexpr double Book[3][3][3] = {
    {{10, 12, 11}, {8, 9, 10}, {7, 7, 9}},
    {{14, 15, 13}, {11, 13, 12}, {10, 9, 11}},
    {{9, 11, 10}, {9, 8, 10}, {6, 8, 7}},
};

// Starts from a layout where each plot is missing and fills all 27, so the result is the complete,
// balanced book that the other cases take plots from.
TrialPlots bookPlots()
{
    TrialPlots plots = TrialPlots::allMissing(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < 3; ++j)
                plots.at(i, g, j) = Book[i][g][j];
    return plots;
}

// The book with two plots lost: population 1's S1 in block 2, population 3's S2 in block 1.
TrialPlots missingPlotBook()
{
    TrialPlots book = bookPlots();
    book.at(0, 1, 1) = NaN;
    book.at(2, 2, 0) = NaN;
    return book;
}

// Relative above 1 in size, absolute below. Written as "within" rather than "not beyond", so a NaN
// result makes the comparison false and the check fails.
bool close(double actual, long double expected, double relative = 1e-9)
{
    return std::fabs(actual - expected) <= relative * std::max<long double>(1, std::fabs(expected));
}

// A macro and not a function, so that QFAIL returns from the test itself and the message can quote
// the checked expression. Both arguments are evaluated once, and the do-while makes it a single
// statement after an if.
#define QCOMPARE_CLOSE(actual, expected)                                                                     \
    do {                                                                                                     \
        const double a_ = (actual);                                                                          \
        const long double e_ = (expected);                                                                   \
        if (!close(a_, e_))                                                                                  \
            QFAIL(qPrintable(QStringLiteral("%1: %2, expected %3")                                           \
                                 .arg(QLatin1String(#actual))                                                \
                                 .arg(a_, 0, 'g', 17)                                                        \
                                 .arg(double(e_), 0, 'g', 17)));                                             \
    } while (false)

// --- an independent least-squares fit -------------------------------------------------------
// The full model matrix in sum-to-zero coding (generations coded by the linear and deviation
// contrasts), normal equations solved by Gaussian elimination with partial pivoting. Each term's
// sum of squares is the rise in the residual sum of squares when its columns are dropped.

using Matrix = std::vector<std::vector<long double>>;

// Takes both arguments by value because elimination overwrites them. The matrix has to be square
// and non-singular, as no pivot is tested for 0.
std::vector<long double> solve(Matrix a, std::vector<long double> y)
{
    const int n = int(a.size());
    for (int c = 0; c < n; ++c) {
        // The largest remaining entry of the column becomes the pivot, which keeps the factors at
        // 1 or less in size and limits the growth of rounding error. The right-hand side is
        // swapped along with its row.
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(y[c], y[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const long double factor = a[r][c] / a[c][c];
            // Starts at column c, since the entries to its left were already cleared in earlier
            // passes.
            for (int k = c; k < n; ++k)
                a[r][k] -= factor * a[c][k];
            y[r] -= factor * y[c];
        }
    }
    std::vector<long double> x(n);
    // Back substitution runs upwards, as each unknown needs those with higher indices.
    for (int r = n - 1; r >= 0; --r) {
        long double s = y[r];
        for (int k = r + 1; k < n; ++k)
            s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
    }
    return x;
}

// Names the term a column belongs to, not a single column: Block stands for b - 1 columns, Pop,
// PopL and PopD for p - 1 each. Terms are dropped from the model as whole groups through these
// tags.
enum Column { Intercept, Block, Pop, GenL, GenD, PopL, PopD };

// Reference model for trials with missing plots, slow but direct. The constructor turns each
// observed plot into a row of the model matrix; rss() refits with chosen terms left out, and
// lsMean() and contrastFactor() read means and variance factors from the full fit. It has b + 3p -
// 1 columns, 11 for the book, and refits on each call, keeping no results.
struct DenseModel
{
    int p = 0, b = 0;
    std::vector<std::vector<long double>> rows; // one per observed plot
    std::vector<Column> kinds;                  // what each column belongs to
    std::vector<long double> y;

    // Model row for population i, generation g and block j, in the column order that kinds
    // records. A negative j means the average over the blocks, for which the block columns are 0.
    std::vector<long double> cellRow(int i, int g, int j) const
    {
        std::vector<long double> x;
        x.push_back(1);
        // Sum-to-zero coding: with three blocks the rows are (1, 0), (0, 1) and (-1, -1), so each
        // column sums to 0 over the blocks. This is what lets a main effect be dropped while its
        // interaction stays in the model.
        for (int k = 0; k + 1 < b; ++k)
            x.push_back(j < 0 ? 0 : (j == k) - (j == b - 1));
        // Kept apart from x because the interaction columns below are its products with L and D.
        // With one population it is empty, and so are those interactions.
        std::vector<long double> pop;
        for (int k = 0; k + 1 < p; ++k)
            pop.push_back((i == k) - (i == p - 1));
        x.insert(x.end(), pop.begin(), pop.end());
        x.push_back(L[g]);
        x.push_back(D[g]);
        for (long double v : pop)
            x.push_back(v * L[g]);
        for (long double v : pop)
            x.push_back(v * D[g]);
        return x;
    }

    explicit DenseModel(const TrialPlots& plots) : p(plots.populations), b(plots.blocks)
    {
        // The order and number of tags must match what cellRow() pushes; a mismatch would drop the
        // wrong columns without any error.
        kinds.push_back(Intercept);
        kinds.insert(kinds.end(), b - 1, Block);
        kinds.insert(kinds.end(), p - 1, Pop);
        kinds.push_back(GenL);
        kinds.push_back(GenD);
        kinds.insert(kinds.end(), p - 1, PopL);
        kinds.insert(kinds.end(), p - 1, PopD);
        for (int i = 0; i < p; ++i)
            for (int g = 0; g < 3; ++g)
                for (int j = 0; j < b; ++j)
                    if (!std::isnan(plots.at(i, g, j))) {
                        // Row and value are added together, so rows[r] and y[r] belong to the same
                        // plot. Missing plots leave no trace in the model.
                        rows.push_back(cellRow(i, g, j));
                        y.push_back(plots.at(i, g, j));
                    }
    }

    // X'X over the kept columns. keep is indexed by the full set of columns while the result is
    // packed, so its positions shift once something is dropped.
    Matrix normalMatrix(const std::vector<bool>& keep) const
    {
        const int k = int(kinds.size());
        Matrix m;
        for (int c = 0; c < k; ++c) {
            if (!keep[c])
                continue;
            std::vector<long double> row;
            for (int d = 0; d < k; ++d)
                if (keep[d]) {
                    long double s = 0;
                    for (const auto& x : rows)
                        s += x[c] * x[d];
                    row.push_back(s);
                }
            m.push_back(row);
        }
        return m;
    }

    // Solves X'X beta = X'y for the kept columns. The result is packed in the same way as
    // normalMatrix(), with one entry per kept column.
    std::vector<long double> coefficients(const std::vector<bool>& keep) const
    {
        std::vector<long double> xty;
        for (std::size_t c = 0; c < kinds.size(); ++c)
            if (keep[c]) {
                long double s = 0;
                for (std::size_t r = 0; r < rows.size(); ++r)
                    s += rows[r][c] * y[r];
                xty.push_back(s);
            }
        return solve(normalMatrix(keep), xty);
    }

    long double rss(const std::vector<bool>& keep) const
    {
        const auto beta = coefficients(keep);
        long double s = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            long double fitted = 0;
            // c walks over all columns and k over the packed coefficients; k moves on only at a
            // kept column, which keeps the two in step.
            for (std::size_t c = 0, k = 0; c < kinds.size(); ++c)
                if (keep[c])
                    fitted += rows[r][c] * beta[k++];
            s += (y[r] - fitted) * (y[r] - fitted);
        }
        return s;
    }

    // An empty list gives the full model. The drop is by tag, so {GenL, GenD} removes two columns
    // and {Block} removes b - 1.
    std::vector<bool> without(std::initializer_list<Column> dropped) const
    {
        std::vector<bool> keep(kinds.size(), true);
        for (std::size_t c = 0; c < kinds.size(); ++c)
            for (Column d : dropped)
                if (kinds[c] == d)
                    keep[c] = false;
        return keep;
    }

    // The cell's prediction averaged over the blocks: the block columns average to 0.
    long double lsMean(int i, int g) const
    {
        // Uses the full model, where coefficients and cellRow() have the same length and order, so
        // they can be multiplied position by position.
        const auto beta = coefficients(without({}));
        const auto x = cellRow(i, g, -1);
        long double s = 0;
        for (std::size_t c = 0; c < x.size(); ++c)
            s += x[c] * beta[c];
        return s;
    }

    // l' (X'X)^-1 l for l = sum_g c_g x(i, g).
    long double contrastFactor(int i, std::array<double, 3> c) const
    {
        // Multiplied by the residual mean square, the result is the variance of the contrast of
        // population i's means. In a balanced trial a single mean gives 1 / b.
        std::vector<long double> l(kinds.size(), 0);
        for (int g = 0; g < 3; ++g) {
            const auto x = cellRow(i, g, -1);
            for (std::size_t k = 0; k < l.size(); ++k)
                l[k] += c[g] * x[k];
        }
        // Solving for (X'X)^-1 l spares forming the inverse; the product with l then completes the
        // quadratic form.
        const auto v = solve(normalMatrix(without({})), l);
        long double s = 0;
        for (std::size_t k = 0; k < l.size(); ++k)
            s += l[k] * v[k];
        return s;
    }
};

// Fixes the order, names and split flags of the table's rows, which hold for balanced and
// unbalanced trials alike. Split marks the rows that break up the term above them: Linear and
// Desvio under generations, and their counterparts under the interaction.
void checkRowShape(const TrialFit& fit)
{
    const QStringList names{QStringLiteral("Blocos"),
                            QStringLiteral("Populações"),
                            QStringLiteral("Gerações"),
                            QStringLiteral("Linear"),
                            QStringLiteral("Desvio da linearidade"),
                            QStringLiteral("Populações × Gerações"),
                            QStringLiteral("Pop. × Linear"),
                            QStringLiteral("Pop. × Desvio"),
                            QStringLiteral("Resíduo"),
                            QStringLiteral("Total")};
    const std::array<bool, 10> split{false, false, false, true, true, false, true, true, false, false};
    // Comes before the loop so that a shorter table fails here rather than being indexed past its
    // end.
    QCOMPARE(int(fit.anova.size()), int(names.size()));
    for (int k = 0; k < names.size(); ++k) {
        QCOMPARE(fit.anova[k].name, names[k]);
        QCOMPARE(fit.anova[k].split, split[k]);
    }
    // The residual is what the other rows are tested against, so it has a mean square but no F or
    // p; the total has none of the three.
    QVERIFY(!fit.row(AnovaTerm::Residual).f && !fit.row(AnovaTerm::Residual).p);
    QVERIFY(!fit.row(AnovaTerm::Total).ms && !fit.row(AnovaTerm::Total).f && !fit.row(AnovaTerm::Total).p);
}

} // namespace

// Lets these types travel as test data columns through QVariant. The macro has to stand outside
// any namespace and before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(Fitter)
Q_DECLARE_METATYPE(TrialPlots)

class TestFieldTrial : public QObject
{
    Q_OBJECT

private slots:
    // The references differ by test: the balanced book is checked against totals worked out by
    // hand and p values from R, missing plots against DenseModel, and one unbalanced case against
    // figures from R as well, so that an error shared with DenseModel would show.
    void balancedBook_data();
    void balancedBook();
    void missingPlots_data();
    void missingPlots();
    void missingPlotsAsR();
    void exactFit();
    void refused_data();
    void refused();
};

void TestFieldTrial::balancedBook_data()
{
    // A complete book must give the same table by either route, so both functions run against the
    // same expected values. Calling the absorbed fit directly tests it on data where the simple
    // formulas hold.
    QTest::addColumn<Fitter>("fitter");
    QTest::newRow("closed forms") << Fitter(fitTrial);
    QTest::newRow("absorbed blocks") << Fitter(detail::fitTrialAbsorbed);
}

// The table worked out the textbook way, from totals and the correction factor.
void TestFieldTrial::balancedBook()
{
    QFETCH(Fitter, fitter);
    const int p = 3, b = 3, n = 27;
    long double grand = 0, sumSquares = 0;
    long double block[3] = {}, pop[3] = {}, gen[3] = {}, cell[3][3] = {};
    for (int i = 0; i < p; ++i)
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < b; ++j) {
                const long double y = Book[i][g][j];
                grand += y;
                sumSquares += y * y;
                block[j] += y;
                pop[i] += y;
                gen[g] += y;
                cell[i][g] += y;
            }
    // The book's total is 269, so this is 269 * 269 / 27 = 2680.037.
    const long double correction = grand * grand / n;
    // Sum of squares between groups of equal size. For the populations: (83² + 108² + 78²) / 9 -
    // 2680.037 = 57.407.
    auto ssOfTotals = [&](const long double* totals, int count, int plotsEach) {
        long double s = 0;
        for (int k = 0; k < count; ++k)
            s += totals[k] * totals[k] / plotsEach;
        return s - correction;
    };
    const long double ssBlocks = ssOfTotals(block, b, 3 * p);
    const long double ssPop = ssOfTotals(pop, p, 3 * b);
    const long double ssGen = ssOfTotals(gen, 3, p * b);
    const long double ssCells = ssOfTotals(&cell[0][0], 3 * p, b);
    const long double ssTotal = sumSquares - correction;
    // The cells carry populations, generations and their interaction together, so the interaction
    // is what remains after the two main effects. The subtraction holds because each cell has the
    // same number of plots.
    const long double ssPopGen = ssCells - ssPop - ssGen;
    const long double ssResidual = ssTotal - ssBlocks - ssCells;
    // Sum of squares of one contrast of totals. For generations, with totals 105, 90 and 74, L
    // gives -525 + 90 + 296 = -139 and 139² / (9 * 42) = 51.114.
    auto contrastSs = [&](const long double* totals, const std::array<double, 3>& c, int plotsEach) {
        const long double v = c[0] * totals[0] + c[1] * totals[1] + c[2] * totals[2];
        return v * v / (plotsEach * (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    };
    const long double ssLinear = contrastSs(gen, L, p * b);
    // Valid since L and D are orthogonal: 53.407 - 51.114 = 2.294, the same as D alone gives, 17²
    // / (9 * 14).
    const long double ssDeviation = ssGen - ssLinear;
    // The linear sums of squares within each population, less the one they share; what is left is
    // how far the slopes differ between populations.
    long double ssPopLinear = -ssLinear;
    for (int i = 0; i < p; ++i)
        ssPopLinear += contrastSs(cell[i], L, b);
    const long double ssPopDeviation = ssPopGen - ssPopLinear;
    // 16 degrees of freedom: 27 plots less 1 for the mean, 2 for blocks and 8 for the nine
    // treatments.
    const long double qmr = ssResidual / 16;

    struct Expected
    {
        AnovaTerm term;
        int df;
        long double ss;
        double p; // R 4.x, pf(F, df, 16, lower.tail = FALSE) with the F of lm() on this book
    };
    const Expected rows[] = {
        {AnovaTerm::Blocks, 2, ssBlocks, 6.48067021089e-02},
        {AnovaTerm::Populations, 2, ssPop, 1.53616282214e-06},
        {AnovaTerm::Generations, 2, ssGen, 2.44841015623e-06},
        {AnovaTerm::Linear, 1, ssLinear, 7.04099449399e-07},
        {AnovaTerm::Deviation, 1, ssDeviation, 1.15640600745e-01},
        {AnovaTerm::PopulationsByGenerations, 4, ssPopGen, 7.73109497862e-01},
        {AnovaTerm::PopulationsByLinear, 2, ssPopLinear, 5.93277997714e-01},
        {AnovaTerm::PopulationsByDeviation, 2, ssPopDeviation, 7.06998922881e-01},
    };

    const TrialFit fit = fitter(bookPlots());
    checkRowShape(fit);
    for (const Expected& e : rows) {
        const AnovaRow& row = fit.row(e.term);
        QCOMPARE(row.df, e.df);
        QCOMPARE_CLOSE(row.ss, e.ss);
        // The row's optionals are dereferenced just below, so their presence is required first.
        QVERIFY(row.ms && row.f && row.p);
        QCOMPARE_CLOSE(*row.ms, e.ss / e.df);
        QCOMPARE_CLOSE(*row.f, e.ss / e.df / qmr);
        // A purely relative test. QCOMPARE_CLOSE would allow an absolute 1e-9 here, which is more
        // than 0.1% of a p value of 7e-7.
        QVERIFY2(std::fabs(*row.p - e.p) <= 1e-10 * e.p, qPrintable(row.name));
    }
    QCOMPARE(fit.row(AnovaTerm::Residual).df, 16);
    QCOMPARE_CLOSE(fit.row(AnovaTerm::Residual).ss, ssResidual);
    QCOMPARE_CLOSE(*fit.row(AnovaTerm::Residual).ms, qmr);
    QCOMPARE(fit.row(AnovaTerm::Total).df, 26);
    QCOMPARE_CLOSE(fit.row(AnovaTerm::Total).ss, ssTotal);

    QCOMPARE(fit.residualDf, 16);
    QCOMPARE_CLOSE(fit.residualMeanSquare, qmr);
    QCOMPARE_CLOSE(fit.generalMean, grand / n);
    QVERIFY(fit.cv);
    QCOMPARE_CLOSE(*fit.cv, 100 * std::sqrt(qmr) / (grand / n));
    QCOMPARE(fit.missingPlots, 0);
    QCOMPARE(fit.observedPlots, 27);
    QVERIFY(!fit.adjusted);

    // Plain means, each from b plots; SE sqrt(QMR / b), the means uncorrelated.
    for (int i = 0; i < p; ++i)
        for (int g = 0; g < 3; ++g) {
            QCOMPARE_CLOSE(fit.mean(i, g).mean, cell[i][g] / b);
            QCOMPARE_CLOSE(fit.mean(i, g).standardError, std::sqrt(qmr / b));
            QCOMPARE(fit.mean(i, g).plots, b);
        }
    // The least-squares slope in F, (-10, 2, 8) / 7: variance QMR (100 + 4 + 64) / 49 / b.
    QCOMPARE_CLOSE(fit.contrastVariance(1, {-10.0 / 7, 2.0 / 7, 8.0 / 7}), qmr * 168.0L / 49 / b);
}

void TestFieldTrial::missingPlots_data()
{
    QTest::addColumn<TrialPlots>("plots");

    QTest::newRow("two plots removed from the book") << missingPlotBook();

    // Several populations and blocks, plots missing here and there, and a large common level
    // that the sums of squares must not lose precision to.
    std::mt19937 rng(2024);
    std::normal_distribution<double> noise(0, 3);
    TrialPlots wide = TrialPlots::allMissing(7, 5);
    for (int i = 0; i < 7; ++i)
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < 5; ++j)
                wide.at(i, g, j) = 5000 + 2 * i - 3 * g + (i % 3) * g + j + noise(rng);
    // The first entry names the type, and the others take theirs from it. No cell loses more than
    // two of its five plots, so each mean can still be estimated: 94 plots remain for 25
    // parameters.
    for (auto [i, g, j] : {std::array{0, 0, 0},
                           {0, 2, 4},
                           {1, 1, 2},
                           {2, 0, 1},
                           {2, 0, 3},
                           {3, 2, 0},
                           {4, 1, 1},
                           {4, 1, 4},
                           {5, 0, 2},
                           {6, 2, 3},
                           {6, 1, 3}})
        wide.at(i, g, j) = NaN;
    QTest::newRow("seven populations, five blocks, eleven missing") << wide;

    // Only one population: the rows between populations have no degrees of freedom.
    TrialPlots single = TrialPlots::allMissing(1, 4);
    // Indexed by generation, then block. Ten plots remain, which leaves 10 - 3 - 3 = 4 residual
    // degrees of freedom.
    const double values[3][4] = {{20, 22, 19, 23}, {17, 18, NaN, 19}, {15, NaN, 14, 16}};
    for (int g = 0; g < 3; ++g)
        for (int j = 0; j < 4; ++j)
            single.at(0, g, j) = values[g][j];
    QTest::newRow("one population") << single;
}

void TestFieldTrial::missingPlots()
{
    QFETCH(TrialPlots, plots);
    const DenseModel model(plots);
    const int p = plots.populations, b = plots.blocks;
    const int n = int(model.y.size());
    const long double rss = model.rss(model.without({}));
    // One mean per cell, 3p in all, and b - 1 block contrasts. For the book with two plots lost:
    // 25 - 2 - 9 = 14.
    const int dfResidual = n - (b - 1) - 3 * p;
    const long double qmr = rss / dfResidual;

    struct Expected
    {
        AnovaTerm term;
        int df;
        std::initializer_list<Column> dropped;
    };
    // Each term is paired with the columns that stand for it. Generations drops both contrasts at
    // once: with plots missing they are no longer orthogonal, so its sum of squares cannot be had
    // by adding the Linear and Deviation rows.
    const Expected rows[] = {
        {AnovaTerm::Blocks, b - 1, {Block}},
        {AnovaTerm::Populations, p - 1, {Pop}},
        {AnovaTerm::Generations, 2, {GenL, GenD}},
        {AnovaTerm::Linear, 1, {GenL}},
        {AnovaTerm::Deviation, 1, {GenD}},
        {AnovaTerm::PopulationsByGenerations, 2 * (p - 1), {PopL, PopD}},
        {AnovaTerm::PopulationsByLinear, p - 1, {PopL}},
        {AnovaTerm::PopulationsByDeviation, p - 1, {PopD}},
    };

    const TrialFit fit = fitTrial(plots);
    checkRowShape(fit);
    QVERIFY(fit.adjusted);
    QCOMPARE(fit.missingPlots, 3 * p * b - n);
    QCOMPARE(fit.residualDf, dfResidual);
    QCOMPARE_CLOSE(fit.residualMeanSquare, qmr);
    QCOMPARE_CLOSE(fit.row(AnovaTerm::Residual).ss, rss);
    for (const Expected& e : rows) {
        const AnovaRow& row = fit.row(e.term);
        QCOMPARE(row.df, e.df);
        // With one population p - 1 is 0, so there is nothing to divide by; the mean square, F and
        // p must be absent, and the rest of the loop would dereference them.
        if (e.df == 0) {
            QVERIFY(!row.ms && !row.f && !row.p);
            continue;
        }
        // What the term explains beyond all the others: the model is refitted without its columns,
        // and the rise in the residual is its sum of squares.
        const long double ss = model.rss(model.without(e.dropped)) - rss;
        QCOMPARE_CLOSE(row.ss, ss);
        QVERIFY(row.f && row.p);
        QCOMPARE_CLOSE(*row.f, ss / e.df / qmr);
    }

    // The mean is finished before the deviations are squared. Subtracting a correction factor from
    // the raw squares would lose digits at a level near 5000.
    long double mean = 0, total = 0;
    for (long double y : model.y)
        mean += y / n;
    for (long double y : model.y)
        total += (y - mean) * (y - mean);
    // The general mean is that of the observed plots, not the average of the adjusted cell means,
    // and the total is taken about it.
    QCOMPARE_CLOSE(fit.generalMean, mean);
    QCOMPARE_CLOSE(fit.row(AnovaTerm::Total).ss, total);
    QCOMPARE(fit.row(AnovaTerm::Total).df, n - 1);

    // Weights on the three means that give B: (F - 5/12) * 24/7, that is (-10, 2, 8) / 7. Those
    // for u0 are 1/3 less 5/12 of these and sum to 1, for example 1/3 + 50/84 = 13/14.
    const std::array<double, 3> slope{-10.0 / 7, 2.0 / 7, 8.0 / 7};
    const std::array<double, 3> intercept{13.0 / 14, 3.0 / 14, -2.0 / 14}; // u0 of the line in F
    for (int i = 0; i < p; ++i) {
        for (int g = 0; g < 3; ++g) {
            int plotsUsed = 0;
            for (int j = 0; j < b; ++j)
                plotsUsed += !std::isnan(plots.at(i, g, j));
            // A contrast with a single 1 picks out one mean, so the same factor gives the square
            // of its standard error.
            std::array<double, 3> unit{};
            unit[g] = 1;
            QCOMPARE_CLOSE(fit.mean(i, g).mean, model.lsMean(i, g));
            QCOMPARE_CLOSE(fit.mean(i, g).standardError, std::sqrt(qmr * model.contrastFactor(i, unit)));
            QCOMPARE(fit.mean(i, g).plots, plotsUsed);
        }
        // With plots missing, the means of a population share the estimated block effects and are
        // correlated. Adding up squared standard errors would miss that, so the variance of the
        // whole contrast is compared.
        QCOMPARE_CLOSE(fit.contrastVariance(i, slope), qmr * model.contrastFactor(i, slope));
        QCOMPARE_CLOSE(fit.contrastVariance(i, intercept), qmr * model.contrastFactor(i, intercept));
        QCOMPARE_CLOSE(fit.contrastVariance(i, D), qmr * model.contrastFactor(i, D));
    }
}

// R 4.x on the book with two plots lost (lm, then drop1 in sum-to-zero coding), to 12
// significant digits.
void TestFieldTrial::missingPlotsAsR()
{
    const TrialFit fit = fitTrial(missingPlotBook());
    // The R figures carry 12 significant digits, so rounding alone can put them off by up to 5e-12
    // in relative terms. There is no absolute floor here.
    const auto near = [](double actual, double r) { return std::fabs(actual - r) <= 1e-11 * std::fabs(r); };
    const struct
    {
        AnovaTerm term;
        double ss;
    } rows[] = {
        {AnovaTerm::Blocks, 4.23333333333},
        {AnovaTerm::Populations, 52.0666666667},
        {AnovaTerm::Generations, 46.9740740741},
        {AnovaTerm::PopulationsByGenerations, 1.36296296296},
    };
    for (const auto& r : rows)
        QVERIFY2(near(fit.row(r.term).ss, r.ss),
                 qPrintable(
                     QStringLiteral("%1: %2").arg(fit.row(r.term).name).arg(fit.row(r.term).ss, 0, 'g', 15)));
    // 25 observed plots less 2 for blocks and 9 for the cell means.
    QCOMPARE(fit.residualDf, 14);
    QVERIFY2(near(fit.residualMeanSquare, 0.92380952381),
             qPrintable(QString::number(fit.residualMeanSquare, 'g', 15)));
    // The least-squares mean of population 1's S1, one of whose plots is lost: 9.1333 where
    // its two plots alone average 9.
    QVERIFY2(near(fit.mean(0, 1).mean, 9.13333333333),
             qPrintable(QString::number(fit.mean(0, 1).mean, 'g', 15)));
    QCOMPARE(fit.mean(0, 1).plots, 2);
}

// Plots that are exactly block + treatment leave no residual: F has nothing to divide by.
void TestFieldTrial::exactFit()
{
    // Steps such as 7.3 and 0.7 have no exact binary form, so the arithmetic leaves a residual the
    // size of rounding. The fit has to report that as exactly 0; otherwise F would be an enormous
    // ratio to noise.
    TrialPlots plots = TrialPlots::allMissing(2, 3);
    for (int i = 0; i < 2; ++i)
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < 3; ++j)
                plots.at(i, g, j) = 100.1 + 10 * i - 7.3 * g + 0.7 * j;
    // With 17 plots and 8 parameters, 9 residual degrees of freedom remain, so F is absent because
    // of the zero mean square and not for want of degrees of freedom.
    plots.at(1, 2, 1) = NaN;
    const TrialFit fit = fitTrial(plots);
    // QCOMPARE on doubles is relative, so against 0.0 it accepts nothing but 0 itself.
    QCOMPARE(fit.residualMeanSquare, 0.0);
    QCOMPARE(fit.row(AnovaTerm::Residual).ss, 0.0);
    for (const AnovaRow& row : fit.anova)
        QVERIFY2(!row.f && !row.p, qPrintable(row.name));
    QCOMPARE(*fit.cv, 0.0);
    // Block effects 0, 0.7 and 1.4 average 0.7, which is what the mean over all three blocks
    // contains although one plot is lost.
    QCOMPARE_CLOSE(fit.mean(1, 2).mean, 100.1 + 10 - 14.6 + 0.7);
    QCOMPARE(fit.mean(1, 2).standardError, 0.0);
}

void TestFieldTrial::refused_data()
{
    QTest::addColumn<TrialPlots>("plots");
    QTest::addColumn<QString>("message");

    // A complete design with small, varied, finite values. Each case below spoils one thing in it,
    // so the refusal can be traced to that.
    auto full = [](int p, int b) {
        TrialPlots plots = TrialPlots::allMissing(p, b);
        for (std::size_t k = 0; k < plots.values.size(); ++k)
            plots.values[k] = double(k % 7);
        return plots;
    };

    TrialPlots noDf = full(1, 2); // 4 plots left for 3 means and 1 block contrast
    // The two plots are chosen so that each generation and each block keeps a plot and S0 links
    // the blocks. Only the count of degrees of freedom, 4 - 4 = 0, is then left to refuse the
    // trial.
    noDf.at(0, 1, 1) = NaN;
    noDf.at(0, 2, 0) = NaN;
    QTest::newRow("no residual degrees of freedom")
        << noDf
        << QStringLiteral("O ensaio não deixa graus de liberdade para o resíduo (4 parcelas para 4 "
                          "parâmetros); a análise de variância não pode ser feita.");

    TrialPlots apart = full(2, 4); // population 1 in blocks 1-2 only, population 2 in blocks 3-4 only
    // Twelve plots remain for 9 parameters, so counting alone would accept the design. It is the
    // missing link between the two halves that makes block and population effects inseparable.
    for (int g = 0; g < 3; ++g)
        for (int j = 0; j < 4; ++j)
            (j < 2 ? apart.at(1, g, j) : apart.at(0, g, j)) = NaN;
    QTest::newRow("blocks not linked")
        << apart
        << QStringLiteral("Os blocos 1 e 3 não têm tratamentos ligados por parcelas em comum; os efeitos "
                          "de blocos e de tratamentos não podem ser separados.");

    // Index 1 is reported as block 2: the messages count populations and blocks from 1, while
    // generations keep their names S0 to S2.
    TrialPlots emptyBlock = full(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int g = 0; g < 3; ++g)
            emptyBlock.at(i, g, 1) = NaN;
    QTest::newRow("a block without plots")
        << emptyBlock
        << QStringLiteral("O bloco 2 não tem nenhuma parcela; seu efeito não pode ser estimado.");

    // Losing a whole cell is refused, where losing part of one is adjusted for: nothing in the
    // trial then tells what that mean would be.
    TrialPlots emptyCell = full(2, 3);
    for (int j = 0; j < 3; ++j)
        emptyCell.at(1, 2, j) = NaN;
    QTest::newRow("a generation without plots")
        << emptyCell
        << QStringLiteral("A população 2 não tem parcela de S2 em nenhum bloco; suas médias não "
                          "podem ser estimadas.");

    QTest::newRow("no population") << TrialPlots::allMissing(0, 3)
                                   << QStringLiteral("O ensaio não tem nenhuma população.");

    QTest::newRow("one block") << full(3, 1)
                               << QStringLiteral("O ensaio precisa de pelo menos dois blocos; há 1.");

    TrialPlots infinite = full(2, 3);
    // Infinity is not NaN, so it does not pass for a missing plot and has to be reported as a bad
    // value.
    infinite.at(1, 0, 2) = std::numeric_limits<double>::infinity();
    QTest::newRow("infinite value")
        << infinite
        << QStringLiteral("A parcela da população 2, geração S0, bloco 3 não tem um valor finito.");

    // Finite, but the squares of the deviations are not: past about 1.3E154.
    TrialPlots huge = full(2, 3);
    // Its square is about 1.8e313, beyond the largest double of about 1.8e308.
    huge.at(1, 1, 2) = 4.3e156;
    QTest::newRow("a value whose square overflows")
        << huge
        << QStringLiteral(
               "A parcela da população 2, geração S1, bloco 3 tem um valor grande demais para a "
               "análise de variância: as somas de quadrados passam do maior número representável.");
    // Each value finite, their sum not.
    TrialPlots sumOverflows = full(2, 3);
    // Added in this order the first two come to 5e307, and the third takes the sum to 2.2e308,
    // past the limit. The message names that third plot, population 2, S0, block 2.
    sumOverflows.at(0, 2, 0) = 1.5e308;
    sumOverflows.at(0, 2, 1) = -1e308;
    sumOverflows.at(1, 0, 1) = 1.7e308;
    QTest::newRow("values whose sum overflows")
        << sumOverflows
        << QStringLiteral(
               "A parcela da população 2, geração S0, bloco 2 tem um valor grande demais para a "
               "análise de variância: as somas de quadrados passam do maior número representável.");

    TrialPlots short_ = full(2, 3);
    // One value short of 2 * 3 * 3. The size has to be compared before plots are read by index, or
    // the last one would lie past the end.
    short_.values.pop_back();
    QTest::newRow("values not matching the size")
        << short_
        << QStringLiteral("O ensaio tem 17 parcelas, mas 2 populações × 3 gerações × 3 blocos pedem 18.");
}

void TestFieldTrial::refused()
{
    QFETCH(TrialPlots, plots);
    QFETCH(QString, message);
    // A normal return from fitTrial() reaches QFAIL. Only Error is caught, so an exception of
    // another kind is not taken for a proper refusal.
    try {
        fitTrial(plots);
        QFAIL("the design was accepted");
    } catch (const Error& error) {
        // The full text is compared, so the counts and the plot or block named in a message are
        // tested along with the refusal.
        QCOMPARE(error.message(), message);
    }
}

// Runs with a core application object and no GUI. The moc include follows because the test class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestFieldTrial)
#include "tst_fieldtrial.moc"
