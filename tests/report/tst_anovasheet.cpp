// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis-of-variance worksheet and the worksheet names of a field book's traits.
#include "report/AnovaSheet.h"
#include "stats/FieldTrial.h"

#include <QTest>

#include <cmath>

using namespace varnel;
using namespace varnel::report;

namespace {

// 1 population, 2 blocks: S0 10 | 12, S1 8 | 9, S2 7 | 8. Block totals 25 and 29, grand 54,
// so by hand: SQ blocks = (25² + 29²)/3 - 54²/6 = 2.6667, total = 502 - 486 = 16,
// generations = (22² + 17² + 15²)/2 - 486 = 13, residual 16 - 2.6667 - 13 = 0.3333 on 2 df.
stats::TrialPlots smallTrial()
{
    stats::TrialPlots plots = stats::TrialPlots::allMissing(1, 2);
    const double y[3][2] = {{10, 12}, {8, 9}, {7, 8}};
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 2; ++b)
            plots.at(0, g, b) = y[g][b];
    return plots;
}

QStringList texts(const std::vector<OutputCell>& row)
{
    QStringList out;
    for (const OutputCell& cell : row)
        out << cell.text;
    return out;
}

} // namespace

class TestAnovaSheet : public QObject
{
    Q_OBJECT

private slots:
    void tableByHand();
    void missingPlotIsSaid();
    void sheetNames_data();
    void sheetNames();
};

void TestAnovaSheet::tableByHand()
{
    const stats::TrialFit fit = stats::fitTrial(smallTrial());
    const OutputSheet sheet = anovaSheet(fit, {QStringLiteral("Pira")}, u',', QStringLiteral("ANOVA - X"));
    QCOMPARE(sheet.name, QStringLiteral("ANOVA - X"));
    QCOMPARE(texts(sheet.rows[0]), (QStringList{"FV", "GL", "SQ", "QM", "F", "Pr>F"}));
    QCOMPARE(texts(sheet.rows[1]).mid(0, 4), (QStringList{"Blocos", "1", "2,6667", "2,6667"}));
    QCOMPARE(texts(sheet.rows[3]).mid(0, 3), (QStringList{"Gerações", "2", "13,0000"}));
    QCOMPARE(texts(sheet.rows[4])[0], QStringLiteral("  Linear"));
    QCOMPARE(texts(sheet.rows[9]).mid(0, 6), (QStringList{"Resíduo", "2", "0,3333", "0,1667", "", ""}));
    QCOMPARE(texts(sheet.rows[10]).mid(0, 4), (QStringList{"Total", "5", "16,0000", ""}));
    // F of blocks = 2.6667 / 0.1667 = 16.
    QCOMPARE(sheet.rows[1][4].text, QStringLiteral("16,0000"));
    QCOMPARE(sheet.rows[1][4].kind, OutputCell::Kind::Number);
    QCOMPARE(sheet.rows[1][4].number, 16.0);
    QCOMPARE(texts(sheet.rows[11]), (QStringList{"Média geral", "9,0000"}));
    QCOMPARE(sheet.rows[12][0].text, QStringLiteral("CV (%)")); // 100 √(1/6) / 9 = 4.5361
    QCOMPARE(sheet.rows[12][1].text, QStringLiteral("4,5361"));
    QVERIFY(sheet.rows[13].empty()); // nothing adjusted: the means follow
    QCOMPARE(texts(sheet.rows[14]), (QStringList{"População", "Geração", "Média", "EP", "Parcelas"}));
    // S1: (8 + 9)/2 with SE √(QMR / 2) = √(1/12) = 0.2887.
    QCOMPARE(texts(sheet.rows[16]), (QStringList{"Pira", "S1", "8,5000", "0,2887", "2"}));
    QCOMPARE(int(sheet.rows.size()), 18);
}

void TestAnovaSheet::missingPlotIsSaid()
{
    stats::TrialPlots plots = stats::TrialPlots::allMissing(2, 2);
    for (int p = 0; p < 2; ++p)
        for (int g = 0; g < 3; ++g)
            for (int b = 0; b < 2; ++b)
                plots.at(p, g, b) = 10 + p + g * 0.5 + b + 0.1 * ((p + g + b) % 2);
    plots.at(1, 2, 0) = std::nan("");
    plots.at(0, 1, 1) = std::nan("");
    const OutputSheet table = anovaTable(stats::fitTrial(plots), u'.');
    QCOMPARE(int(table.rows.size()), 14);
    QCOMPARE(table.rows[13][0].text, QStringLiteral("Ajustada para 2 parcelas perdidas (de 12)."));
}

void TestAnovaSheet::sheetNames_data()
{
    QTest::addColumn<QStringList>("traits");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("short") << QStringList{"Altura"} << QStringList{"Estimativas - Altura", "ANOVA - Altura"};
    QTest::newRow("cut to 31, then made unique")
        << QStringList{"Produtividade de grãos A", "Produtividade de grãos B"}
        << QStringList{"Estimativas - Produtividade de", "ANOVA - Produtividade de grãos",
                       "Estimativas - Produtividade (2)", "ANOVA - Produtividade de gr (2)"};
    QTest::newRow("letter case and characters a sheet cannot hold")
        << QStringList{"N/planta", "n/Planta", "Peso: [g]"}
        << QStringList{"Estimativas - N_planta", "ANOVA - N_planta", "Estimativas - n_Planta (2)",
                       "ANOVA - n_Planta (2)", "Estimativas - Peso_ _g_", "ANOVA - Peso_ _g_"};
}

void TestAnovaSheet::sheetNames()
{
    QFETCH(QStringList, traits);
    QFETCH(QStringList, names);
    const QStringList made = traitSheetNames({QStringLiteral("Estimativas"), QStringLiteral("ANOVA")}, traits);
    QCOMPARE(made, names);
    for (const QString& name : made)
        QVERIFY(name.size() <= 31);
}

QTEST_GUILESS_MAIN(TestAnovaSheet)
#include "tst_anovasheet.moc"
