// SPDX-License-Identifier: GPL-3.0-or-later
// The analysis-of-variance worksheet, its figures written out whole and read back, and the
// worksheet names of a field book's traits.
#include "report/AnovaSheet.h"
#include "sheet/WorkbookFile.h"
#include "stats/FieldTrial.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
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

// 1 population, 4 blocks, nearly linear in F. Generation totals 40.7, 32.6 and 28.6, so the
// deviation from linearity is (40.7 - 3·32.6 + 2·28.6)² / (4·14) = 0.1² / 56 = 1/5600 =
// 0.000178571 (shown 0.0002); the plots leave generation plus block by ±0.01 in two
// generations and two blocks, a residual of 4 · 0.01² = 0.0004 on 6 df. Generations:
// (40.7² + 32.6² + 28.6²) / 4 - 101.9² / 12 = 11401/600 on 2 df, F = (11401/1200) / (0.0004/6)
// = 142512.5, and with 2 and 6 df P(F > f) = (1 + 2f/6)^-3 = (3 / (3 + f))³ = 9.33e-15.
stats::TrialPlots nearlyLinearTrial()
{
    stats::TrialPlots plots = stats::TrialPlots::allMissing(1, 4);
    const double y[3][4] = {{10.035, 10.315, 9.825, 10.525}, {7.99, 8.31, 7.8, 8.5}, {7, 7.3, 6.8, 7.5}};
    for (int g = 0; g < 3; ++g)
        for (int b = 0; b < 4; ++b)
            plots.at(0, g, b) = y[g][b];
    return plots;
}
constexpr double deviationSs = 1.0 / 5600;
const double generationsF = 142512.5;
const double generationsP = std::pow(3 / (3 + generationsF), 3);

bool sameFigure(double actual, double expected, double relative)
{
    return std::fabs(actual - expected) <= relative * std::fabs(expected);
}

// A workbook read back by tests/report/read_back.py; empty when Python cannot read it (no
// openpyxl for a .xlsx).
QJsonObject readBack(const QString& path, QChar csvSeparator)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QFINDTESTDATA("read_back.py"), path, QString(csvSeparator)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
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
    void exportKeepsFiguresWhole_data();
    void exportKeepsFiguresWhole();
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
    // Pr>F by hand. With 1 and 2 df, F is the square of a t on 2 df, whose two tails hold
    // 1 - x / sqrt(2 + x²): blocks' F = 16 gives 1 - 4 / sqrt(18) = 0.0572. With 2 and 2 df,
    // P(F > f) = 1 / (1 + f): generations' F = 6.5 / (1/6) = 39 gives 0.0250.
    QCOMPARE(texts(sheet.rows[1]), (QStringList{"Blocos", "1", "2,6667", "2,6667", "16,0000", "0,0572"}));
    QCOMPARE(texts(sheet.rows[3]), (QStringList{"Gerações", "2", "13,0000", "6,5000", "39,0000", "0,0250"}));
    // The linear part: (-5·22 + 17 + 4·15)² / (2·42) = 12.9643, F = 77.7857; the deviation:
    // (22 - 3·17 + 2·15)² / (2·14) = 0.0357, F = 0.2143; p as for the blocks.
    QCOMPARE(texts(sheet.rows[4]), (QStringList{"  Linear", "1", "12,9643", "12,9643", "77,7857", "0,0126"}));
    QCOMPARE(texts(sheet.rows[5]),
             (QStringList{"  Desvio da linearidade", "1", "0,0357", "0,0357", "0,2143", "0,6889"}));
    QCOMPARE(sheet.rows[1][5].kind, OutputCell::Kind::Number);
    QVERIFY(std::fabs(sheet.rows[1][5].number - (1 - 4 / std::sqrt(18.0))) < 1e-12);
    QVERIFY(std::fabs(sheet.rows[3][5].number - 0.025) < 1e-12);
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

Q_DECLARE_METATYPE(varnel::report::OutputFormat)

void TestAnovaSheet::exportKeepsFiguresWhole_data()
{
    QTest::addColumn<OutputFormat>("format");
    QTest::addColumn<QChar>("separator");
    QTest::newRow(".xlsx") << OutputFormat::Xlsx << QChar(u',');
    QTest::newRow(".ods") << OutputFormat::Ods << QChar(u'.');
    QTest::newRow(".csv") << OutputFormat::Csv << QChar(u',');
}

// A workbook keeps each figure whole and shows it with four decimals; the .csv, text only,
// holds what the window shows.
void TestAnovaSheet::exportKeepsFiguresWhole()
{
    QFETCH(OutputFormat, format);
    QFETCH(QChar, separator);
    const stats::TrialFit fit = stats::fitTrial(nearlyLinearTrial());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("caderno") + extensionOf(format));
    saveWorkbook(path, format,
                 {anovaSheet(fit, {QStringLiteral("Pira")}, separator, QStringLiteral("ANOVA - Peso"))},
                 separator);
    const QString shownSs = QStringLiteral("0") + separator + QStringLiteral("0002");
    const QString shownP = QStringLiteral("0") + separator + QStringLiteral("0000");

    if (format == OutputFormat::Csv) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines[5].split(u';').mid(0, 3), (QStringList{"  Desvio da linearidade", "1", shownSs}));
        QCOMPARE(lines[3].split(u';').mid(0, 2), (QStringList{"Gerações", "2"}));
        QCOMPARE(lines[3].split(u';')[5], shownP);
        return;
    }

    // Read back by this program's own reader: rows and columns from 1, the heading in row 1.
    const varnel::sheet::Workbook book = varnel::sheet::openWorkbook(path);
    const varnel::sheet::Worksheet& sheet = book.worksheet(0);
    QCOMPARE(sheet.value(6, 1).text, QStringLiteral("  Desvio da linearidade"));
    QCOMPARE(sheet.value(4, 1).text, QStringLiteral("Gerações"));
    const auto number = [&](int row, int column) {
        const varnel::sheet::CellValue value = sheet.value(row, column);
        return value.kind == varnel::sheet::CellValue::Kind::Number ? value.number : std::nan("");
    };
    // The figures by hand, to the fit's own rounding; and exactly the fit's, to the last
    // digit a .xlsx keeps (16 significant ones).
    const struct
    {
        int row, column;
        double byHand;
        double fitted;
    } figures[] = {
        {6, 3, deviationSs, fit.row(stats::AnovaTerm::Deviation).ss},
        {4, 5, generationsF, *fit.row(stats::AnovaTerm::Generations).f},
        {4, 6, generationsP, *fit.row(stats::AnovaTerm::Generations).p},
    };
    for (const auto& f : figures) {
        const double read = number(f.row, f.column);
        const QByteArray where =
            QStringLiteral("row %1, column %2: %3").arg(f.row).arg(f.column).arg(read, 0, 'g', 17).toUtf8();
        QVERIFY2(sameFigure(read, f.byHand, 1e-9), where.constData());
        QVERIFY2(sameFigure(read, f.fitted, 1e-15), where.constData());
    }
    QCOMPARE(number(4, 2), 2.0);

    // Read back by Python, which also reports the format each cell is shown with.
    const QJsonObject back = readBack(path, u',');
    if (back.isEmpty()) {
        QVERIFY(format == OutputFormat::Xlsx); // only openpyxl may be missing
        qInfo("openpyxl is not installed: the .xlsx's number formats go unchecked");
        return;
    }
    const QJsonArray rows = back["sheets"].toArray()[0].toObject()["cells"].toArray();
    const auto cell = [&](int row, int column) { return rows[row - 1].toArray()[column - 1].toObject(); };
    for (const auto& [row, column, expected] :
         {std::tuple{6, 3, deviationSs}, {4, 5, generationsF}, {4, 6, generationsP}}) {
        const QJsonObject figure = cell(row, column);
        QCOMPARE(figure["type"].toString(), QStringLiteral("n"));
        QVERIFY2(sameFigure(figure["value"].toDouble(), expected, 1e-9),
                 qPrintable(QString::number(figure["value"].toDouble(), 'g', 17)));
        QCOMPARE(figure["format"].toString(), QStringLiteral("0.0000"));
    }
    if (format == OutputFormat::Ods) {
        QCOMPARE(cell(6, 3)["text"].toString(), shownSs);
        QCOMPARE(cell(4, 6)["text"].toString(), shownP);
    }
    // Whole numbers stay whole: the degrees of freedom and the plots' counts.
    QCOMPARE(cell(4, 2)["format"].toString(), QStringLiteral("General"));
    const QJsonObject plots = cell(16, 5); // Pira S0, 4 plots
    QCOMPARE(plots["value"].toDouble(), 4.0);
    QCOMPARE(plots["format"].toString(), QStringLiteral("General"));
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
