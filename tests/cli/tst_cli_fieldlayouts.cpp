// SPDX-License-Identifier: GPL-3.0-or-later
// varnel-estimate on field books laid out as breeders keep them: what is analysed, what is
// left out (said on standard error, the exit status unchanged) and what is refused, with
// its message; a book that cannot be analysed never reaches the estimation.
#include "EstimateRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using varnel::test::Run;

// Two populations, S0-S2, two blocks: the row of one plot from its block, population and
// generation. Each cell's two plots are v and v + 1, so its mean is v + 0.5.
QString plots(const std::function<QString(int, int, int)>& row)
{
    // Rows come out by block, then population, then generation, twelve in all. Each ends in a line
    // feed, so the caller's heading text must end with its own.
    QString text;
    for (int b = 1; b <= 2; ++b)
        for (int p = 1; p <= 2; ++p)
            for (int g = 0; g <= 2; ++g)
                text += row(b, p, g) + u'\n';
    return text;
}

// The value falls by 1 a generation and rises by 10 a population and 1 a block. P1 at S0 gives 10
// in block 1 and 11 in block 2, mean 10.5; at S2 it gives 8 and 9, mean 8.5. The three effects
// simply add, so the plots leave no residual beyond rounding.
int value(int b, int p, int g)
{
    return 10 * p - g + (b - 1);
}

} // namespace

// Table-driven: each row of layouts_data() is one book with its arguments and expected result, and
// layouts() writes it to disk and runs the program on it. A new layout needs just a new row.
class CliFieldLayoutsTest : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data()
    {
        // The fetches in layouts() go by these names and types, so both places must change
        // together. In "err", %1 stands for the path of the book, known only once the temporary
        // folder exists; an empty "err" demands a silent standard error.
        QTest::addColumn<QString>("book");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outStart"); // the whole output when the book is refused
        QTest::addColumn<QString>("err");

        const QString headings = QStringLiteral("População\tS0\tS1\tS2\tT1\tT2\tu0\tB(a)\tB%\tB/2\tB/4\tB 1%\tu+a\n");
        // P1's means: 10.5, 9.5, 8.5.
        const QString p1 = QStringLiteral("P1\t10.5\t9.5\t8.5\t");

        // The second line of this book holds units, and the t/ha under Produtividade must end up
        // in the trait's name. %2 appears twice in the row, so the block number also fills Linha.
        // Block 1, P1, S2 gives "112;1;P1;S2;1;8;acamamento".
        QTest::newRow("identifiers, positions, units and notes")
            << QStringLiteral("Parcela;Linha;Pop;Ger;Bloco;Produtividade;Observações\n;;;;;t/ha;\n") +
                   plots([](int b, int p, int g) {
                       // Notes are filled in for S2 alone, so Observações is a text column with
                       // mostly empty cells.
                       return QStringLiteral("%1;%2;P%3;S%4;%2;%5;%6")
                           .arg(100 * b + 10 * p + g)
                           .arg(b)
                           .arg(p)
                           .arg(g)
                           .arg(value(b, p, g))
                           .arg(g == 2 ? QStringLiteral("acamamento") : QString());
                   })
            << QStringList{} << 0 << QStringLiteral("Caráter: Produtividade (t/ha)\n") + headings + p1
            << QStringLiteral("varnel-estimate: %1: Colunas não analisadas: Parcela (identificação), Linha "
                              "(posição no campo), Observações (texto).\n");

        // The quoted heading spans two lines of the file and holds a double space; it must read as
        // "Altura da planta" and match --trait in capitals. Peso, a constant 1, is a second trait
        // that --trait drops without a note.
        QTest::newRow("a heading with a line break, named by --trait with its spaces collapsed")
            << QStringLiteral("Pop,Ger,Bloco,\"Altura\nda  planta\",Peso\n") + plots([](int b, int p, int g) {
                   return QStringLiteral("P%1,S%2,%3,%4,1").arg(p).arg(g).arg(b).arg(value(b, p, g));
               })
            << QStringList{"--trait", "ALTURA DA PLANTA"} << 0
            << QStringLiteral("Caráter: Altura da planta\n") + headings + p1 << QString();

        // One column gives both factors: "Pop1-S0" must split into population Pop1 and generation
        // S0. The plot number 100b + 3p + g never repeats: block 1 runs from 103 to 108, block 2
        // from 203 to 208.
        QTest::newRow("design tool, treatments joining population and generation")
            << QStringLiteral("plots,block,trt,yield\n") + plots([](int b, int p, int g) {
                   return QStringLiteral("%1,%2,Pop%3-S%4,%5").arg(100 * b + 3 * p + g).arg(b).arg(p).arg(g).arg(
                       value(b, p, g));
               })
            << QStringList{} << 0
            << QStringLiteral("Caráter: yield\n") + headings + QStringLiteral("Pop1\t10.5\t9.5\t8.5\t")
            << QStringLiteral("varnel-estimate: %1: Colunas não analisadas: plots (identificação).\n");

        // Cell C2 in the message is the first treatment, third column of the line under the
        // headings. The refusal holds with --anova too, and nothing is printed.
        QTest::newRow("design tool, numbered treatments refused")
            << QStringLiteral("plots,block,trt,yield\n101,1,1,5.2\n102,1,2,4.8\n103,2,1,5.0\n104,2,2,4.9\n")
            << QStringList{"--anova"} << 1 << QString()
            << QStringLiteral("varnel-estimate: %1: Caderno de campo (arquivo \"book.csv\"): a coluna de tratamento "
                              "\"trt\" traz números (célula C2: 1); tratamentos numerados não dizem qual população e "
                              "qual geração cada um é. Escreva cada tratamento como população e geração "
                              "(\"Pop8-S2\"), ou dê à planilha uma coluna de população e uma de geração.\n");

        // Each plot gives two lines, one for Peso and one for Altura, whose constant 7 would show
        // in the means if the traits were mixed. The headings Trait and Value must not be listed
        // among the columns left out.
        QTest::newRow("a long export, one row per observation")
            << QStringLiteral("Parcela,Pop,Ger,Bloco,Trait,Value\n") + plots([](int b, int p, int g) {
                   return QStringLiteral("ML24-%1,P%2,S%3,%4,Peso,%5\nML24-%1,P%2,S%3,%4,Altura,7")
                       .arg(100 * b + 3 * p + g)
                       .arg(p)
                       .arg(g)
                       .arg(b)
                       .arg(value(b, p, g));
               })
            << QStringList{"--trait", "peso"} << 0 << QStringLiteral("Caráter: Peso\n") + headings + p1
            << QStringLiteral("varnel-estimate: %1: Colunas não analisadas: Parcela (identificação).\n");

        // With no heading line the book is read as a grid of means, so the output opens with the
        // headings and no "Caráter:" line. The options that do not apply cost a note, not the exit
        // status.
        QTest::newRow("--anova on a workbook of means")
            << QStringLiteral("A;10;8;7\n") << QStringList{"--anova"} << 0 << headings + QStringLiteral("A\t10\t8\t7\t")
            << QStringLiteral("varnel-estimate: %1: não é um caderno de campo (a linha 1 não dá população, geração e "
                              "bloco); --trait e --anova não se aplicam\n");

        // B2 is the S0 cell of the second population. One bad mean refuses the whole book:
        // population A, which is sound, is not printed either.
        QTest::newRow("a mean that is no number names the file")
            << QStringLiteral("A;10;8;7\nB;x;8;7\n") << QStringList{} << 1 << QString()
            << QStringLiteral("varnel-estimate: %1: 'x' is not a valid floating point value.\nCélula B2 do arquivo "
                              "\"book.csv\": a média de S0 deve ser um número.\n");
    }

    void layouts()
    {
        QFETCH(QString, book);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, outStart);
        QFETCH(QString, err);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(book.toUtf8());
        // Closed before the run, so that the buffered text is on disk when the program opens the
        // book.
        file.close();

        // The separator is fixed so that "10.5" in the expected output holds under any locale.
        const Run run = varnel::test::runEstimate(QStringList{"--decimal-separator", "."} + arguments + QStringList{path});
        // QString::arg() warns when the text has no place marker, hence the test for %1 before it.
        // Standard error is compared first, so a failing run shows its message before its exit
        // status.
        QCOMPARE(run.err, err.contains(u"%1") ? err.arg(path) : err);
        QCOMPARE(run.exitCode, exitCode);
        // A refused book must leave standard output empty; for an accepted one the start is
        // enough, here the headings and P1's three means.
        if (exitCode != 0)
            QCOMPARE(run.out, QString()); // nothing estimated, nothing printed
        else
            QVERIFY2(run.out.startsWith(outStart), qPrintable(run.out.left(400)));
    }
};

QTEST_GUILESS_MAIN(CliFieldLayoutsTest)
#include "tst_cli_fieldlayouts.moc"
