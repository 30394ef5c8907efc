// SPDX-License-Identifier: GPL-3.0-or-later
// The example field book through the whole import (the spreadsheet stand-in, the layout by
// its headings, the fit per trait, the means into the grid, the estimation), checked against
// figures worked here from the plots read straight from the file: the complete trait's
// analysis of variance from sums of squares of totals, the trait with a lost plot by Yates'
// missing-plot value, with which the plain means and the error are the least-squares ones.
#include "cli/WorkbookEstimate.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "support/CellTextPrinting.h"

#include <QFile>
#include <QTest>

#include <array>
#include <cmath>
#include <map>

using namespace varnel;

namespace {

const QString Example = QStringLiteral(VARNEL_EXAMPLES "/caderno_milho.csv");

// The plots of one trait, [population][generation][block], NaN where lost; populations in
// the order of their first row.
struct Plots
{
    // A population's position here is its first index in y, so the two lists must grow together.
    QStringList populations;
    std::vector<std::array<std::array<double, 3>, 3>> y;
};

// Reads the file without the program's own importer, so the expected figures do not depend on the
// code under test. The columns are block, population, generation, then the traits; traitColumn
// counts from 0, so 3 is the yield and 4 the height. Fields are split at bare commas, so quoted
// fields are not understood.
Plots readPlots(int traitColumn)
{
    QFile file(Example);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(Example));
    Plots plots;
    // Dropping empty parts keeps the line feed at the end of the file from giving a row without
    // fields, on which f[1] would be out of range.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(u',');
        const int block = f[0].toInt() - 1;
        // A population starts with all nine plots NaN, so a plot with no row in the file counts as
        // lost, just like one with an empty cell.
        if (!plots.populations.contains(f[1])) {
            plots.populations << f[1];
            std::array<std::array<double, 3>, 3> empty;
            for (auto& g : empty)
                g.fill(std::nan(""));
            plots.y.push_back(empty);
        }
        const int p = int(plots.populations.indexOf(f[1]));
        // The generation label loses its first letter: "S1" gives index 1.
        const int g = f[2].mid(1).toInt();
        plots.y[size_t(p)][size_t(g)][size_t(block)] = f[traitColumn].isEmpty() ? std::nan("") : f[traitColumn].toDouble();
    }
    return plots;
}

// The tolerance is relative above 1 and absolute below it: an expected 168 allows 1.68e-7, an
// expected 0.02 allows 1e-9. A NaN on either side makes the comparison false, so it fails the
// check.
bool close(double actual, double expected, double relative = 1e-9)
{
    return std::fabs(actual - expected) <= relative * std::max(1.0, std::fabs(expected));
}

// A macro so that the message can quote the expression checked. QVERIFY2 returns from the
// enclosing function on failure, so use it directly in a test function returning void. The
// arguments are expanded more than once and must have no side effects.
#define CHECK_CLOSE(actual, expected)                                                                        \
    QVERIFY2(close((actual), (expected)),                                                                    \
             qPrintable(QStringLiteral("%1 = %2, expected %3").arg(#actual).arg((actual), 0, 'g', 15).arg((expected), 0, 'g', 15)))

// The classical partition of a complete trial from its totals.
struct Partition
{
    // Sums of squares. Linear and deviation add up to generations, popLinear and popDeviation to
    // interaction; blocks, populations, generations, interaction and residual add up to total.
    double blocks, populations, generations, linear, deviation, interaction, popLinear, popDeviation, residual, total;
};

// Needs a value in every plot: one NaN would spread to the grand total and from there to every sum
// of squares. Three generations and three blocks are fixed; the number of populations is taken
// from the plots.
Partition partition(const Plots& plots)
{
    const int p = int(plots.populations.size()), b = 3;
    const double n = p * 3 * b;
    double grand = 0, squares = 0;
    std::array<double, 3> blockTotal{}, genTotal{};
    std::vector<double> popTotal(size_t(p), 0);
    std::vector<std::array<double, 3>> cellTotal(size_t(p), {0, 0, 0});
    for (int i = 0; i < p; ++i)
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < b; ++j) {
                const double y = plots.y[size_t(i)][size_t(g)][size_t(j)];
                grand += y;
                squares += y * y;
                blockTotal[size_t(j)] += y;
                genTotal[size_t(g)] += y;
                popTotal[size_t(i)] += y;
                cellTotal[size_t(i)][size_t(g)] += y;
            }
    // The correction for the mean, taken once from each sum of squared totals below.
    const double c = grand * grand / n;
    Partition s{};
    s.total = squares - c;
    // Each squared total is divided by the plots behind it. With four populations that is 12 for a
    // block or a generation, 9 for a population and 3 for a population within a generation.
    for (double t : blockTotal)
        s.blocks += t * t / (p * 3);
    s.blocks -= c;
    for (double t : popTotal)
        s.populations += t * t / (3 * b);
    s.populations -= c;
    for (double t : genTotal)
        s.generations += t * t / (p * b);
    s.generations -= c;
    // Treatments are the population and generation combinations, 12 for four populations. Starting
    // at -c takes the correction off once, not once per cell.
    double treatments = -c;
    for (const auto& cell : cellTotal)
        for (double t : cell)
            treatments += t * t / b;
    s.interaction = treatments - s.populations - s.generations;
    // The square of the contrast over plots per total times the sum of squared coefficients.
    // Totals 12, 9, 6 of three plots with 1, -3, 2 give 12 - 27 + 12 = -3, so 9 / (3 · 14) =
    // 0.214. The coefficients add up to zero, so no correction for the mean is needed.
    const auto contrastSs = [](const std::array<double, 3>& totals, std::array<double, 3> k, double plotsPerTotal) {
        const double l = k[0] * totals[0] + k[1] * totals[1] + k[2] * totals[2];
        return l * l / (plotsPerTotal * (k[0] * k[0] + k[1] * k[1] + k[2] * k[2]));
    };
    // The two contrasts are orthogonal (-5 - 3 + 8 = 0), which is why they split the generations'
    // sum of squares exactly. The deviation is zero when each drop is half the one before: 4, 2, 1
    // gives 4 - 6 + 2 = 0.
    s.linear = contrastSs(genTotal, {-5, 1, 4}, p * b);
    s.deviation = contrastSs(genTotal, {1, -3, 2}, p * b);
    for (const auto& cell : cellTotal) {
        s.popLinear += contrastSs(cell, {-5, 1, 4}, b);
        s.popDeviation += contrastSs(cell, {1, -3, 2}, b);
    }
    // The loop summed each population's own contrast, which still includes the part common to them
    // all. Taking off the pooled contrast leaves how far the populations differ in it.
    s.popLinear -= s.linear;
    s.popDeviation -= s.deviation;
    s.residual = s.total - s.blocks - treatments;
    return s;
}

} // namespace

// The tests call the import and estimation directly, not through the program, and compare
// unrounded figures. They rely on the example's shape: four populations, three generations, three
// blocks, yield complete and one height lost.
class TestFieldBookImport : public QObject
{
    Q_OBJECT

private slots:
    void completeTraitGivesTheClassicalTable();
    void lostPlotGivesYatesMeans();
    void gridHoldsTheMeansAndTheEstimates();
    void traitByName();
    void dateColumnsLeftOutInEveryFormat_data();
    void dateColumnsLeftOutInEveryFormat();
};

void TestFieldBookImport::completeTraitGivesTheClassicalTable()
{
    const cli::WorkbookEstimate estimate = cli::estimateAnyWorkbook(Example, u'.');
    // The field book is absent for other workbooks, so this stops the test before the traits are
    // indexed.
    QVERIFY(estimate.fieldBook);
    QCOMPARE(int(estimate.traits.size()), 2);
    const cli::TraitEstimate& yield = estimate.traits[0];
    QCOMPARE(yield.name, QStringLiteral("Produtividade (t/ha)"));
    const Plots plots = readPlots(3);
    const Partition s = partition(plots);
    const stats::TrialFit& fit = yield.fit;
    // With no plot lost the fit must take the unadjusted path, where its sums of squares equal
    // those worked from totals.
    QVERIFY(!fit.adjusted);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Blocks).ss, s.blocks);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Populations).ss, s.populations);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Generations).ss, s.generations);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Linear).ss, s.linear);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Deviation).ss, s.deviation);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::PopulationsByGenerations).ss, s.interaction);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::PopulationsByLinear).ss, s.popLinear);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::PopulationsByDeviation).ss, s.popDeviation);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Residual).ss, s.residual);
    CHECK_CLOSE(fit.row(stats::AnovaTerm::Total).ss, s.total);
    // 12 treatments in 3 blocks: 35 df in total, less 2 for blocks and 11 for treatments, leave
    // 22.
    QCOMPARE(fit.residualDf, (12 - 1) * (3 - 1));
    CHECK_CLOSE(fit.residualMeanSquare, s.residual / 22);
}

// Filling the gap with Yates' value turns the trial into a complete one, so plain means and
// partition() can serve as the check on the least-squares fit.
void TestFieldBookImport::lostPlotGivesYatesMeans()
{
    const cli::WorkbookEstimate estimate = cli::estimateAnyWorkbook(Example, u'.');
    const stats::TrialFit& fit = estimate.traits[1].fit;
    QVERIFY(fit.adjusted);
    QCOMPARE(fit.missingPlots, 1);
    // One below the complete trial's 22, for the lost plot.
    QCOMPARE(fit.residualDf, 21);

    Plots plots = readPlots(4);
    // The lost plot: Cateto SE, S1, block 2. Yates: (t T + b B - G) / ((t - 1)(b - 1)), with T
    // the treatment's, B the block's and G all the plots' totals that remain.
    const int lostP = int(plots.populations.indexOf(QStringLiteral("Cateto SE")));
    // Guards the indices used below: if the example lost another plot, the formula would be worked
    // for the wrong cell.
    QVERIFY(std::isnan(plots.y[size_t(lostP)][1][1]));
    double treatment = 0, block = 0, grand = 0;
    for (int p = 0; p < 4; ++p)
        for (int g = 0; g < 3; ++g)
            for (int j = 0; j < 3; ++j) {
                const double y = plots.y[size_t(p)][size_t(g)][size_t(j)];
                // NaN must be skipped here, or all three totals would become NaN.
                if (std::isnan(y))
                    continue;
                grand += y;
                if (j == 1)
                    block += y;
                if (p == lostP && g == 1)
                    treatment += y;
            }
    // With t = 12 treatments and b = 3 blocks the divisor is 11 · 2 = 22. The treatment total
    // holds 2 plots, the block total 11 and the grand total 35.
    const double yates = (12 * treatment + 3 * block - grand) / (11 * 2);
    // Must come before the means and partition() below, neither of which copes with NaN.
    plots.y[size_t(lostP)][1][1] = yates;
    for (int p = 0; p < 4; ++p)
        for (int g = 0; g < 3; ++g) {
            const auto& cell = plots.y[size_t(p)][size_t(g)];
            CHECK_CLOSE(fit.mean(p, g).mean, (cell[0] + cell[1] + cell[2]) / 3);
        }
    // With the value in place, the complete trial's residual is the fit's, on one df fewer.
    CHECK_CLOSE(fit.residualMeanSquare, partition(plots).residual / 21);
    // Counts the plots really harvested; the filled-in value is not one of them.
    QCOMPARE(fit.mean(lostP, 1).plots, 2);
}

void TestFieldBookImport::gridHoldsTheMeansAndTheEstimates()
{
    const cli::WorkbookEstimate estimate = cli::estimateAnyWorkbook(Example, u',');
    const QStringList populations{"Piranão VD-2", "BR 106", "CMS 39", "Cateto SE"};
    QCOMPARE(estimate.fieldBook->populations, populations);
    for (const cli::TraitEstimate& trait : estimate.traits) {
        const CellStore& grid = trait.grid;
        // One row of headings and four populations. Cells are addressed column first: cell(12, 0)
        // is the last heading, cell(0, 1) the first population.
        QCOMPARE(grid.rowCount(), 5);
        QCOMPARE(grid.colCount(), 13);
        QCOMPARE(grid.cell(0, 0), QStringLiteral("População"));
        QCOMPARE(grid.cell(12, 0), QStringLiteral("u+a"));
        for (int p = 0; p < 4; ++p) {
            QCOMPARE(grid.cell(0, p + 1).toString(), populations[p]);
            double sum = 0;
            for (int g = 0; g < 3; ++g) {
                // The general format with the decimal separator, as an imported number: up to 15
                // significant digits.
                QString text = grid.cell(1 + g, p + 1).toString();
                // No decimal point may slip in, and a decimal part may not end in a padding zero:
                // "6,09" and "170" pass, "6,090" does not.
                QVERIFY2(!text.contains(u'.') && (!text.contains(u',') || !text.endsWith(u'0')), qPrintable(text));
                const double mean = text.replace(u',', u'.').toDouble();
                CHECK_CLOSE(mean, trait.fit.mean(p, g).mean);
                // Tighter than the check above, to show that the grid holds the mean to 15
                // significant digits. Rounding there costs at most 5e-15 of the value, whereas a
                // mean cut to four decimals would fail.
                QVERIFY(close(mean, trait.fit.mean(p, g).mean, 1e-14));
                sum += mean;
            }
            // The estimation has run: T1 is the sum of the three means, four decimals.
            const double t1 = grid.cell(4, p + 1).toString().replace(u',', u'.').toDouble();
            // Rounding to four decimals moves T1 by at most 0.00005; the rest allows for binary
            // arithmetic. Means 6.09, 4.893333 and 4.33 add up to 15.313333, shown as 15.3133.
            QVERIFY(std::fabs(t1 - sum) <= 0.00005 + 1e-9);
        }
    }
}

// A trait is found without its unit, in any case and with spaces around it.
void TestFieldBookImport::traitByName()
{
    for (const QString& asked : {QStringLiteral("altura"), QStringLiteral(" ALTURA (CM) ")}) {
        const cli::WorkbookEstimate one = cli::estimateAnyWorkbook(Example, u'.', asked);
        QCOMPARE(int(one.traits.size()), 1);
        QCOMPARE(one.traits[0].name, QStringLiteral("Altura (cm)"));
        // The trait keeps its index within the field book, 1, although it is now the first and
        // sole entry of the list.
        QCOMPARE(one.traits[0].trait, 1);
    }
    // Reaching QFAIL means that no error was thrown. The message is the bare one, without the
    // program's name and the path that the command line puts before it.
    try {
        cli::estimateAnyWorkbook(Example, u'.', QStringLiteral("Espigas"));
        QFAIL("a trait that is not there was kept");
    } catch (const Error& e) {
        QCOMPARE(e.message(), QStringLiteral("o caderno de campo não tem o caráter \"Espigas\"; tem "
                                             "\"Produtividade (t/ha)\", \"Altura (cm)\"."));
    }
}

void TestFieldBookImport::dateColumnsLeftOutInEveryFormat_data()
{
    QTest::addColumn<QString>("file");
    // fixtures/make_date_books.py: "Colheita" and "Hora" are numbers shown as a date and a
    // time; "Umidade" a trait shown as a percentage.
    QTest::newRow(".xlsx (openpyxl)") << QFINDTESTDATA("fixtures/colheita.xlsx");
    QTest::newRow(".ods (LibreOffice)") << QFINDTESTDATA("fixtures/colheita.ods");
    QTest::newRow(".xls (LibreOffice)") << QFINDTESTDATA("fixtures/colheita.xls");
}

void TestFieldBookImport::dateColumnsLeftOutInEveryFormat()
{
    QFETCH(QString, file);
    // QFINDTESTDATA gives an empty string when the file is not found; checking it here tells a
    // missing fixture from a failed import.
    QVERIFY(!file.isEmpty());
    const cli::WorkbookEstimate estimate = cli::estimateAnyWorkbook(file, u'.');
    QVERIFY(estimate.fieldBook);
    // The time column is reported as a date as well, and the notice must read the same in all
    // three formats.
    QCOMPARE(estimate.notice, QStringLiteral("Colunas não analisadas: Colheita (data), Hora (data)."));
    QStringList traits;
    for (const auto& trait : estimate.traits)
        traits << trait.name;
    // A percentage is also a number with a display format, so Umidade staying in shows that not
    // every formatted column is dropped.
    QCOMPARE(traits, (QStringList{"Produtividade", "Umidade"}));
    // P1's yields 11, 10, 9 in block 1 and 12, 11, 10 in block 2.
    QCOMPARE(estimate.traits[0].grid.cell(1, 1).toString(), QStringLiteral("11.5"));
    // Grid columns 1 and 3 are S0 and S2 of P1: (11 + 12) / 2 = 11.5 and (9 + 10) / 2 = 9.5.
    QCOMPARE(estimate.traits[0].grid.cell(3, 1).toString(), QStringLiteral("9.5"));
}

QTEST_GUILESS_MAIN(TestFieldBookImport)
#include "tst_fieldbook_import.moc"
