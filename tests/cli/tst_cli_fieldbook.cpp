// SPDX-License-Identifier: GPL-3.0-or-later
// varnel-estimate on a field book, run as a user runs it: a grid per trait, --trait,
// --anova, --analysis from the trial's own error, the typed error refused, and the files
// --output writes, read back by tools of their own.
#include "EstimateRun.h"
#include "sheet/WorkbookFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const QString Example = QStringLiteral(VARNEL_EXAMPLES "/caderno_milho.csv");

using varnel::test::readBack;
using varnel::test::Run;

// With the decimal point, whatever this machine's locale.
Run runEstimate(const QStringList& arguments)
{
    return varnel::test::runEstimate(QStringList{"--decimal-separator", "."} + arguments);
}

QString cellText(const QJsonObject& workbook, int sheet, int row, int column)
{
    const QJsonValue cell =
        workbook["sheets"].toArray()[sheet].toObject()["cells"].toArray()[row].toArray()[column].toObject()["value"];
    return cell.isDouble() ? QString::number(cell.toDouble(), 'g', 15) : cell.toString();
}

const QString Headings = QStringLiteral("População\tS0\tS1\tS2\tT1\tT2\tu0\tB(a)\tB%\tB/2\tB/4\tB 1%\tu+a");

// Means worked from the plots of the example by hand: Piranão VD-2's yields (6.16, 6.29,
// 5.82), (5.20, 4.80, 4.68), (4.58, 3.93, 4.48).
const QString PiranaoYield = QStringLiteral("Piranão VD-2\t6.09\t4.89333333333333\t4.33\t");

// A field book of one population written to `folder`, one plot a line: "Pira", generation,
// block, the trait "Peso".
QString writeBook(const QTemporaryDir& folder, const QString& name, const QList<QList<double>>& generations)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write("Populacao,Geracao,Bloco,Peso\n");
    for (int g = 0; g < generations.size(); ++g)
        for (int b = 0; b < generations[g].size(); ++b)
            file.write(QStringLiteral("Pira,S%1,%2,%3\n")
                           .arg(g)
                           .arg(b + 1)
                           .arg(generations[g][b], 0, 'g', 15)
                           .toUtf8());
    return path;
}

} // namespace

class CliFieldBookTest : public QObject
{
    Q_OBJECT
private slots:
    void aGridPerTrait()
    {
        const Run run = runEstimate({Example});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n');
        QCOMPARE(lines[0], QStringLiteral("Caráter: Produtividade (t/ha)"));
        QCOMPARE(lines[1], Headings);
        QVERIFY2(lines[2].startsWith(PiranaoYield), qPrintable(lines[2]));
        QCOMPARE(lines[6], QString());
        QCOMPARE(lines[7], QStringLiteral("Caráter: Altura (cm)"));
        QCOMPARE(lines[8], Headings);
        // Piranão VD-2's heights 173, 165, 166 / 170, 160, 156 / 157, 152, 156.
        QVERIFY2(lines[9].startsWith(QStringLiteral("Piranão VD-2\t168\t162\t155\t485.0000\t")), qPrintable(lines[9]));
        QCOMPARE(lines.size(), 14); // the last line ends with its line feed
    }

    void traitKeepsOne()
    {
        const Run run = runEstimate({"--trait", "produtividade", Example});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(QStringLiteral("Caráter: Produtividade (t/ha)\n") + Headings + u'\n' + PiranaoYield));
        QVERIFY(!run.out.contains(QStringLiteral("Altura")));

        const Run missing = runEstimate({"--trait", "Espigas", Example});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.out, QString());
        QCOMPARE(missing.err, QStringLiteral("varnel-estimate: %1: o caderno de campo não tem o caráter \"Espigas\"; "
                                             "tem \"Produtividade (t/ha)\", \"Altura (cm)\".\n")
                                  .arg(Example));
    }

    void anovaAddsBothTables()
    {
        const Run run = runEstimate({"--anova", "--trait", "Altura (cm)", Example});
        QCOMPARE(run.exitCode, 0);
        const QStringList blocks = run.out.split(QStringLiteral("\n\n"));
        QCOMPARE(blocks.size(), 3);
        const QStringList anova = blocks[1].split(u'\n');
        QCOMPARE(anova[0], QStringLiteral("FV\tGL\tSQ\tQM\tF\tPr>F"));
        const QStringList names{"Blocos", "Populações", "Gerações", "  Linear", "  Desvio da linearidade",
                                "Populações × Gerações", "  Pop. × Linear", "  Pop. × Desvio", "Resíduo", "Total"};
        const QList<int> df{2, 3, 2, 1, 1, 6, 3, 3, 21, 34}; // one plot lost from 36
        for (int i = 0; i < names.size(); ++i) {
            const QStringList fields = anova[i + 1].split(u'\t');
            QCOMPARE(fields.size(), 6);
            QCOMPARE(fields[0], names[i]);
            QCOMPARE(fields[1].toInt(), df[i]);
        }
        // Resíduo has its QM but no F; Total neither.
        QVERIFY(!anova[9].split(u'\t')[3].isEmpty());
        QCOMPARE(anova[9].split(u'\t').mid(4), (QStringList{"", ""}));
        QCOMPARE(anova[10].split(u'\t').mid(3), (QStringList{"", "", ""}));
        QVERIFY(anova[11].startsWith(QStringLiteral("Média geral\t194.4571"))); // 6806 / 35
        QVERIFY(anova[12].startsWith(QStringLiteral("CV (%)\t")));
        QVERIFY(anova[13].startsWith(QStringLiteral("Ajustada para 1 parcela perdida (de 36).")));

        const QStringList means = blocks[2].split(u'\n');
        QCOMPARE(means[0], QStringLiteral("População\tGeração\tMédia\tEP\tParcelas"));
        QVERIFY(means[1].startsWith(QStringLiteral("Piranão VD-2\tS0\t168.0000\t")));
        QVERIFY2(means[11].startsWith(QStringLiteral("Cateto SE\tS1\t")) && means[11].endsWith(QStringLiteral("\t2")),
                 qPrintable(means[11]));
        QCOMPARE(means.size(), 14);
    }

    // Pr>F where it can be worked by hand. Two blocks: S0 10 | 12, S1 8 | 9, S2 7 | 8, block
    // totals 25 and 29, grand total 54. Blocks: (25² + 29²)/3 - 54²/6 = 2.6667; generations:
    // (22² + 17² + 15²)/2 - 486 = 13; total 502 - 486 = 16, so a residual of 0.3333 on 2 df
    // and QMR 1/6. Blocks' F = 16 on 1 and 2 df, a t² on 2 df: 1 - 4 / sqrt(18) = 0.0572.
    // Generations' F = 6.5 / (1/6) = 39 on 2 and 2 df, where P(F > f) = 1 / (1 + f) = 0.0250.
    void anovaGivesPrF()
    {
        QTemporaryDir dir;
        const QString book = writeBook(dir, QStringLiteral("duas.csv"), {{10, 12}, {8, 9}, {7, 8}});
        const Run run = runEstimate({"--anova", book});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QStringList anova = run.out.split(QStringLiteral("\n\n"))[1].split(u'\n');
        QCOMPARE(anova[0], QStringLiteral("FV\tGL\tSQ\tQM\tF\tPr>F"));
        QCOMPARE(anova[1], QStringLiteral("Blocos\t1\t2.6667\t2.6667\t16.0000\t0.0572"));
        QCOMPARE(anova[3], QStringLiteral("Gerações\t2\t13.0000\t6.5000\t39.0000\t0.0250"));
    }

    // The exported ANOVA worksheet keeps its figures whole. One population, four blocks,
    // nearly linear in F: generation totals 40.7, 32.6 and 28.6 make a deviation from
    // linearity of (40.7 - 3·32.6 + 2·28.6)² / (4·14) = 1/5600 = 0.000178571 (shown 0.0002);
    // the plots leave generation plus block by ±0.01 twice in two generations, a residual
    // of 0.0004 on 6 df; generations (40.7² + 32.6² + 28.6²)/4 - 101.9²/12 = 11401/600 on
    // 2 df give F = 142512.5, and on 2 and 6 df P(F > f) = (3 / (3 + f))³ = 9.33e-15.
    void outputKeepsAnovaFiguresWhole()
    {
        QTemporaryDir dir;
        const QString book =
            writeBook(dir, QStringLiteral("linear.csv"),
                      {{10.035, 10.315, 9.825, 10.525}, {7.99, 8.31, 7.8, 8.5}, {7, 7.3, 6.8, 7.5}});
        const QString path = dir.filePath(QStringLiteral("linear.xlsx"));
        const Run run = runEstimate({"--anova", "--output", path, book});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains(QStringLiteral("\n  Desvio da linearidade\t1\t0.0002\t0.0002\t")));
        QVERIFY(run.out.contains(QStringLiteral("\nGerações\t2\t19.0017\t9.5008\t142512.5000\t0.0000\n")));

        const double deviation = 1.0 / 5600;
        const double p = std::pow(3 / (3 + 142512.5), 3);
        const varnel::sheet::Workbook workbook = varnel::sheet::openWorkbook(path);
        QCOMPARE(workbook.worksheetCount(), 3);
        const varnel::sheet::Worksheet& anova = workbook.worksheet(2);
        QCOMPARE(anova.name(), QStringLiteral("ANOVA - Peso"));
        QCOMPARE(anova.value(6, 1).text, QStringLiteral("  Desvio da linearidade"));
        QCOMPARE(anova.value(4, 1).text, QStringLiteral("Gerações"));
        QCOMPARE(anova.value(6, 3).kind, varnel::sheet::CellValue::Kind::Number);
        QCOMPARE(anova.value(4, 6).kind, varnel::sheet::CellValue::Kind::Number);
        // Within the fit's rounding of the figures by hand (the text reads 0.0002 and 0.0000).
        QVERIFY2(std::fabs(anova.value(6, 3).number - deviation) <= 1e-9 * deviation,
                 qPrintable(QString::number(anova.value(6, 3).number, 'g', 17)));
        QVERIFY2(std::fabs(anova.value(4, 6).number - p) <= 1e-9 * p,
                 qPrintable(QString::number(anova.value(4, 6).number, 'g', 17)));
    }

    void analysisTakesTheTrialsError()
    {
        const Run run = runEstimate({"--analysis", "--trait", "Altura", Example});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n');
        QVERIFY(lines[1].contains(QStringLiteral("\tEP(B)\t")));
        QVERIFY(lines[1].endsWith(QStringLiteral("\tEP(B%)")));
        // The lost plot's population is known less well than the others.
        const int seColumn = int(lines[1].split(u'\t').indexOf(QStringLiteral("EP(B)")));
        const double others = lines[2].split(u'\t')[seColumn].toDouble();
        const double cateto = lines[5].split(u'\t')[seColumn].toDouble();
        QVERIFY(lines[5].startsWith(QStringLiteral("Cateto SE\t")));
        QCOMPARE(lines[3].split(u'\t')[seColumn].toDouble(), others);
        QVERIFY2(cateto > others, qPrintable(QStringLiteral("%1 %2").arg(cateto).arg(others)));

        const Run refused = runEstimate({"--analysis", "--error-ms", "0.5", "--replicates", "3", "--error-df", "22", Example});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.out, QString());
        QCOMPARE(refused.err,
                 QStringLiteral("varnel-estimate: %1: é um caderno de campo, cujo erro vem da sua própria análise de "
                                "variância; --error-ms, --replicates e --error-df valem só para planilhas de médias\n")
                     .arg(Example));
    }

    void outputWritesThreeWorksheetsPerTrait()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ensaio.xlsx"));
        const Run plain = runEstimate({Example});
        const Run run = runEstimate({"--output", path, Example});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, plain.out);
        const QJsonObject workbook = readBack(path);
        QStringList names;
        for (const QJsonValue& sheet : workbook["sheets"].toArray())
            names << sheet.toObject()["name"].toString();
        QCOMPARE(names, (QStringList{"Estimativas - Produtividade", "Análise - Produtividade", "ANOVA - Produtividade",
                                     "Estimativas - Altura", "Análise - Altura", "ANOVA - Altura"}));
        QCOMPARE(cellText(workbook, 0, 1, 0), QStringLiteral("Piranão VD-2"));
        QCOMPARE(cellText(workbook, 0, 1, 1), QStringLiteral("6.09"));
        QCOMPARE(cellText(workbook, 4, 0, 0), QStringLiteral("População"));
        QCOMPARE(cellText(workbook, 4, 0, 12), QStringLiteral("EP(B)"));
        QCOMPARE(cellText(workbook, 5, 0, 5), QStringLiteral("Pr>F"));
        QCOMPARE(cellText(workbook, 5, 4, 0), QStringLiteral("  Linear"));
        QCOMPARE(cellText(workbook, 5, 9, 1), QStringLiteral("21"));
        QCOMPARE(cellText(workbook, 5, 13, 0), QStringLiteral("Ajustada para 1 parcela perdida (de 36)."));
        QCOMPARE(cellText(workbook, 5, 15, 0), QStringLiteral("População"));
        QCOMPARE(cellText(workbook, 5, 16, 2), QStringLiteral("168"));
        QCOMPARE(cellText(workbook, 5, 26, 4), QStringLiteral("2")); // Cateto SE S1: plots used
    }

    // A .csv holds one grid: a field book of two traits needs --trait for it.
    void csvTakesOneTrait()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("altura.csv"));
        const Run refused = runEstimate({"--output", path, Example});
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.err,
                 QStringLiteral("varnel-estimate: %1: o caderno de campo tem 2 caracteres e um arquivo .csv guarda "
                                "um só: escolha-o com --trait, ou grave .xlsx ou .ods\n"
                                "varnel-estimate: %2: not written, no workbook was estimated\n")
                     .arg(Example, path));
        QVERIFY(!QFile::exists(path));

        const Run run = runEstimate({"--output", path, "--trait", "Altura", Example});
        QCOMPARE(run.exitCode, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines[0], QStringLiteral("População,S0,S1,S2,T1,T2,u0,B(a),B%,B/2,B/4,B 1%,u+a"));
        QVERIFY(lines[1].startsWith(QStringLiteral("Piranão VD-2,168,162,155,485.0000,")));
    }

    // A means workbook is read as always; the field-book options only get a note.
    void meansWorkbookUnchanged()
    {
        const QString means = QFINDTESTDATA("../forms/fixtures/two_rows.xls");
        const Run plain = runEstimate({means});
        const Run run = runEstimate({"--anova", means});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, plain.out);
        QVERIFY(run.out.startsWith(Headings));
        QCOMPARE(run.err, QStringLiteral("varnel-estimate: %1: não é um caderno de campo (a linha 1 não dá "
                                         "população, geração e bloco); --trait e --anova não se aplicam\n")
                              .arg(means));
    }
};

QTEST_GUILESS_MAIN(CliFieldBookTest)
#include "tst_cli_fieldbook.moc"
