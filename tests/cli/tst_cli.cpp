// SPDX-License-Identifier: GPL-3.0-or-later
// varnel-estimate run as a user runs it: its output on the import fixtures, with both
// decimal separators, in both formats, and its behaviour on failing workbooks and bad
// arguments; and the text forms of a grid.
#include "EstimateRun.h"
#include "cli/GridText.h"
#include "cli/OutputSpool.h"
#include "core/CellStore.h"
#include "report/Utf8Stream.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// QFINDTESTDATA looks the relative path up from this source file's directory, among other places,
// and gives an empty string when the file does not exist. A name that is meant to be absent
// therefore cannot come from here, and a mistyped one reaches the program as an empty argument.
QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("../forms/fixtures/") + name);
}

using varnel::test::readBack;
using varnel::test::Run;
using varnel::test::runEstimate;

// Names come back in workbook order, so comparing the list also checks the order of the
// worksheets. When readBack() could not parse anything it returns an empty object, this gives an
// empty list, and the caller's comparison fails instead of crashing.
QStringList sheetNames(const QJsonObject& workbook)
{
    QStringList names;
    for (const QJsonValue& sheet : workbook["sheets"].toArray())
        names << sheet.toObject()["name"].toString();
    return names;
}

// Thirteen columns, numbered 0 to 12 in the tests below, and the line feed is part of the string.
// It has to stay above fourCultivarsTsv, which is built from it during static initialisation:
// within one source file that runs in order of definition.
const QString headingsTsv =
    QStringLiteral("População\tS0\tS1\tS2\tT1\tT2\tu0\tB(a)\tB%\tB/2\tB/4\tB 1%\tu+a\n");

// The four example cultivars (10 8 7 and so on), estimated by hand, printed with ".".
const QString fourCultivarsTsv =
    headingsTsv + "Cultivar "
                  "A\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t-"
                  "0.0400\t6.0001\n"
                  "Cultivar "
                  "B\t4.52\t3.91\t3.6\t12.0300\t4.6550\t4.5207\t-1.2257\t-27.1131\t-13.5566\t-6."
                  "7783\t-0.0123\t3.2950\n"
                  "Cultivar "
                  "C\t2.5\t2.1\t1.9\t6.5000\t2.4750\t2.5000\t-0.8000\t-32.0000\t-16.0000\t-8."
                  "0000\t-0.0080\t1.7000\n"
                  "Cultivar "
                  "D\t10\t10\t10\t30.0000\t12.5000\t10.0001\t0.0000\t0.0000\t0.0000\t0.0000\t0."
                  "0000\t10.0001\n";

} // namespace

// Runs the command-line program as a child process and compares its exit code, standard output and
// standard error with expected text; files it writes are read back by a separate Python script or
// as raw bytes. Qt Test calls a slot named X_data first to fill a table, then runs X once per
// table row, and QFETCH picks up the columns by name and type. The exit codes expected here are 0
// for success, 1 when a workbook or the output file fails, and 2 for unusable arguments. The spool
// and text-form tests call the program's classes directly.
class CliTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row pairs a full argument list with the complete standard output. The figures can be
    // checked by hand: for means 10, 8 and 7, T1 is their sum 25, T2 is 8/2 + 7 x 3/4 = 9.25, B%
    // is 100 x -4 / 10.0001 = -39.9996, and u+a is 10.0001 - 4 = 6.0001.
    void printsTheGrid_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");

        QTest::newRow("four columns, tab-separated, dot")
            << QStringList{"--decimal-separator", ".", fixture("four_columns.xls")} << fourCultivarsTsv;
        // The field separator stays a comma even when the decimal separator is one, so "2,5" has
        // to be quoted, while the whole means 10, 8 and 7 contain no comma and stay bare. Lines
        // end in CR LF here, against a single LF in the tab-separated form.
        QTest::newRow("CSV, comma")
            << QStringList{"--csv", "--decimal-separator", ",", fixture("two_rows.xls")}
            << QStringLiteral(
                   "População,S0,S1,S2,T1,T2,u0,B(a),B%,B/2,B/4,B 1%,u+a\r\n"
                   "Linhagem X,\"2,5\",\"2,1\",\"1,9\",\"6,5000\",\"2,4750\",\"2,5000\",\"-0,8000\","
                   "\"-32,0000\",\"-16,0000\",\"-8,0000\",\"-0,0080\",\"1,7000\"\r\n"
                   "Linhagem Y,10,8,7,\"25,0000\",\"9,2500\",\"10,0001\",\"-4,0000\",\"-39,9996\","
                   "\"-19,9998\",\"-9,9999\",\"-0,0400\",\"6,0001\"\r\n");
        // With a decimal point no figure contains the field separator, so nothing is quoted;
        // neither the space nor the accent in the name calls for quotes.
        QTest::newRow("CSV, dot")
            << QStringList{"--csv", "--decimal-separator", ".", fixture("single_row.xls")}
            << QStringLiteral("População,S0,S1,S2,T1,T2,u0,B(a),B%,B/2,B/4,B 1%,u+a\r\n"
                              "Cultivar única,4.52,3.91,3.6,12.0300,4.6550,4.5207,-1.2257,-27.1131,-13.5566,"
                              "-6.7783,-0.0123,3.2950\r\n");
        // Cached formula results, one of them 3.9099999999999997: 15 significant digits.
        QTest::newRow("formulas") << QStringList{"--decimal-separator", ".", fixture("formula_means.xls")}
                                  << headingsTsv + "Linha "
                                                   "1\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39."
                                                   "9996\t-19.9998\t-9.9999\t-0.0400\t6.0001\n"
                                                   "Linha "
                                                   "2\t4.52\t3.91\t3.6\t12.0300\t4.6550\t4.5207\t-1.2257\t-"
                                                   "27.1131\t-13.5566\t-6.7783\t-0.0123\t3.2950\n";
        // Numbers stored as text reach the grid unchanged: readable with "," only.
        QTest::newRow("means typed as comma text")
            << QStringList{"--decimal-separator", ",", fixture("comma_text.xls")}
            << headingsTsv + "Cultivar "
                             "B\t4,52\t3,91\t3,60\t12,0300\t4,6550\t4,5207\t-1,2257\t-27,1131\t-13,5566\t-6,"
                             "7783\t-0,0123\t3,2950\n"
                             "Cultivar "
                             "C\t2,5\t2,1\t1,9\t6,5000\t2,4750\t2,5000\t-0,8000\t-32,0000\t-16,0000\t-8,"
                             "0000\t-0,0080\t1,7000\n";
        // Five columns: 14 columns, column 4 overwritten by T1, column 13 empty.
        QTest::newRow("five columns")
            << QStringList{"--decimal-separator", ".", fixture("five_columns.xls")}
            << QStringLiteral("População\tS0\tS1\tS2\tT1\tT2\tu0\tB(a)\tB%\tB/2\tB/4\tB 1%\tu+a\t\n"
                              "Cultivar "
                              "A\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t-"
                              "0.0400\t6.0001\t\n"
                              "Cultivar "
                              "B\t4.52\t3.91\t3.6\t12.0300\t4.6550\t4.5207\t-1.2257\t-27.1131\t-13.5566\t-6."
                              "7783\t-0.0123\t3.2950\t\n"
                              "Cultivar "
                              "C\t2.5\t2.1\t1.9\t6.5000\t2.4750\t2.5000\t-0.8000\t-32.0000\t-16.0000\t-8."
                              "0000\t-0.0080\t1.7000\t\n"
                              "Cultivar "
                              "D\t10\t10\t10\t30.0000\t12.5000\t10.0001\t0.0000\t0.0000\t0.0000\t0.0000\t0."
                              "0000\t10.0001\t\n");
    }

    // The output is compared whole, line ends included. With a single workbook there is no "==>
    // name <==" line before the grid; that line appears once several are given.
    void printsTheGrid()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const Run run = runEstimate(arguments);
        // Standard error is compared first because a failed QCOMPARE leaves the function: if the
        // program fails unexpectedly, the test log then shows its message and not just a differing
        // exit code.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);
    }

    // The four cultivars saved in every format and by every writer give the same figures.
    void sameFiguresFromEveryFormat_data()
    {
        QTest::addColumn<QString>("file");
        for (const char* name :
             {"cultivars_libreoffice.xls", "cultivars_libreoffice.xlsx", "cultivars_libreoffice.ods",
              "cultivars_gnumeric.xlsx", "cultivars_gnumeric.ods", "cultivars_openpyxl.xlsx",
              "cultivars_xlsxwriter.xlsx", "cultivars_comma.csv", "cultivars_semicolon.csv",
              "cultivars_tab_utf16.csv", "cultivars_quoted_decimal_comma.csv"})
            QTest::newRow(name) << QFINDTESTDATA(QStringLiteral("../sheet/fixtures/formats/") +
                                                 QLatin1String(name));
    }

    void sameFiguresFromEveryFormat()
    {
        QFETCH(QString, file);
        // QFINDTESTDATA returns an empty string for a file it cannot find. Stopping here reports
        // the absent fixture as such, before the program is started with an empty file name.
        QVERIFY(!file.isEmpty());
        const Run run = runEstimate({"--decimal-separator", ".", file});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, fourCultivarsTsv);
    }

    // The same workbook is run under two locales, and only the decimal separator of one figure
    // should differ.
    void separatorDefaultsToTheRegionalSettings_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("u0");
        QTest::newRow("pt_BR") << "pt_BR.UTF-8"
                               << "10,0001";
        QTest::newRow("en_US") << "en_US.UTF-8"
                               << "10.0001";
    }

    void separatorDefaultsToTheRegionalSettings()
    {
        QFETCH(QString, locale);
        QFETCH(QString, u0);
        // No --decimal-separator is passed, so the environment decides. LC_ALL takes precedence
        // over LC_NUMERIC, and setting both replaces whatever values the test's own environment
        // carries. The outcome depends on how the system resolves these locale names.
        const Run run = runEstimate({fixture("two_rows.xls")}, {"LC_ALL=" + locale, "LC_NUMERIC=" + locale});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.split(u'\n').value(2).split(u'\t').value(6), u0);
    }

    void otherSeparatorFailsTheWorkbook()
    {
        // Means typed with a comma cannot be read under ".": the estimation's own message, then
        // where and what.
        const Run run = runEstimate({"--decimal-separator", ".", fixture("comma_text.xls")});
        QCOMPARE(run.exitCode, 1);
        // A workbook that fails leaves standard output empty: neither the heading line nor the
        // rows before the bad cell may be printed.
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err,
                 "varnel-estimate: " + fixture("comma_text.xls") +
                     ": '4,52' is not a valid floating point value.\nCélula B1 da planilha \"Plan1\": "
                     "a média de S0 deve ser um número escrito com \".\" como separador decimal, sem "
                     "separador de milhares (por exemplo 4.52).\n");
    }

    // Seven workbooks go in and four of them fail, placed before and among the good ones. One
    // failure is enough for exit code 1, yet it must not stop the workbooks that follow it.
    void failedWorkbooksAreReportedAndTheOthersStillRun()
    {
        // The path is built from the directory of an existing fixture, because fixture() would
        // give an empty string for a file that is not there and the message could not be checked
        // for its name.
        const QString missing =
            QDir(QFileInfo(fixture("two_rows.xls")).absolutePath()).filePath("nao_existe.xls");
        const Run run =
            runEstimate({"--decimal-separator", ".", missing, fixture("heading_row.xls"),
                         fixture("two_rows.xls"), fixture("error_value.xls"), fixture("single_cell.xls"),
                         fixture("zero_means.xls"), fixture("single_row.xls")});
        QCOMPARE(run.exitCode, 1);
        const QStringList errors = run.err.split(u'\n', Qt::SkipEmptyParts);
        // One line for the absent file and two each for error_value, single_cell and zero_means
        // make 1 + 2 + 2 + 2 = 7. The indexes below rely on the messages coming in argument order.
        QCOMPARE(errors.size(), 7);
        // Only the part up to the file name is compared, so the wording of the reason for a file
        // that cannot be opened is left open.
        QVERIFY2(errors[0].startsWith("varnel-estimate: " + missing + ": "), qPrintable(errors[0]));
        QCOMPARE(errors[1], "varnel-estimate: " + fixture("error_value.xls") +
                                ": Could not convert variant of type (Error) into type (String)");
        QCOMPARE(errors[2],
                 "Célula C2 da planilha \"Plan1\": contém um valor de erro (como #DIV/0! ou #N/D); "
                 "a célula deve conter um número ou um texto.");
        QCOMPARE(errors[3], "varnel-estimate: " + fixture("single_cell.xls") + ": Invalid argument.");
        QVERIFY2(errors[4].startsWith("A planilha \"Plan1\" tem uma só célula usada"), qPrintable(errors[4]));
        QCOMPARE(errors[5],
                 "varnel-estimate: " + fixture("zero_means.xls") + ": Invalid floating point operation.");
        QCOMPARE(errors[6],
                 "Linha 1 da planilha \"Plan1\" (população \"Nula\"): o intercepto u0 da reta "
                 "arredonda para zero, e B% = B(a) ÷ u0 não pode ser calculado; confira as médias de "
                 "S0, S1 e S2.");
        // The good workbooks are printed, whole, each under its name; the heading row is left out.
        QVERIFY(run.out.startsWith("==> " + fixture("heading_row.xls") + " <==\n" + headingsTsv +
                                   "Cultivar A\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t"
                                   "-19.9998\t-9.9999\t-0.0400\t6.0001\n"));
        // The blank line stands between two grids, directly before the next "==>" line.
        QVERIFY(run.out.contains("Cultivar D\t10\t10\t10\t30.0000\t12.5000\t10.0001\t0.0000\t0.0000\t"
                                 "0.0000\t0.0000\t0.0000\t10.0001\n\n==> "));
        // two_rows and single_row are separated by three failing workbooks in the argument list
        // but must be adjacent here, with one blank line between them. Matching the end of the
        // output also shows that no blank line follows the last grid.
        QVERIFY(
            run.out.endsWith("==> " + fixture("two_rows.xls") + " <==\n" + headingsTsv +
                             "Linhagem "
                             "X\t2.5\t2.1\t1.9\t6.5000\t2.4750\t2.5000\t-0.8000\t-32.0000\t-16.0000\t-8."
                             "0000\t-0.0080\t1.7000\n"
                             "Linhagem "
                             "Y\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t-"
                             "0.0400\t6.0001\n"
                             "\n==> " +
                             fixture("single_row.xls") + " <==\n" + headingsTsv +
                             "Cultivar "
                             "única\t4.52\t3.91\t3.6\t12.0300\t4.6550\t4.5207\t-1.2257\t-27.1131\t-13."
                             "5566\t-6.7783\t-0.0123\t3.2950\n"));
    }

    // Sheets of 20,000 rows, which the tool estimates and prints a stretch of rows at a time:
    // the grid still comes whole or not at all, and a failure names the same cell as when the
    // whole sheet was filled before the first figure (a value that cannot be a text anywhere
    // wins over a mean that is not a number further up).
    void longSheets_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("rows"); // sheet row=name;S0;S1;S2 in place of "Linha r;10;8;7"
        QTest::addColumn<QString>("error");    // after "varnel-estimate: FILE: "; empty for success

        // The first arg() fills %1 with the row number and the second fills %2 with the place,
        // which is the worksheet for .xlsx and the file for .csv. The percent sign in "B% =" is no
        // place marker, since no digit follows it, and survives both calls.
        const QString zeroIntercept = QStringLiteral(
            "Invalid floating point operation.\nLinha %1 %2 (população \"Nula\"): o "
            "intercepto u0 da reta arredonda para zero, e B% = B(a) ÷ u0 não pode ser calculado; confira "
            "as médias de S0, S1 e S2.\n");
        // Going by the row names below, the first stretch covers sheet rows 2 to 8193, which is
        // 8,192 rows, and the next starts at 8194. Row numbers here are chosen around that edge,
        // so if the stretch length changes they must move with it, or the edge cases silently turn
        // into ordinary rows.
        QTest::newRow("whole, csv") << ".csv" << QStringList{"17000=Cultivar B;4.52;3.91;3.6"} << QString();
        QTest::newRow("whole, xlsx") << ".xlsx" << QStringList{"8194=Cultivar B;4.52;3.91;3.6"} << QString();
        QTest::newRow("text mean in the last stretch")
            << ".csv" << QStringList{"19000=Linha X;10;8;x"}
            << QStringLiteral("'x' is not a valid floating point value.\nCélula D19000 do arquivo \"longa.csv\": a "
                              "média de S2 deve ser um número.\n");
        QTest::newRow("zero intercept at a stretch's first row")
            << ".xlsx" << QStringList{"8194=Nula;0;0;0"} << zeroIntercept.arg(8194).arg("da planilha \"Longa\"");
        // Two rows fail, one at the end of the first stretch and one on the sheet's last row,
        // 20001. Only the first may be reported.
        QTest::newRow("zero intercept at a stretch's last row")
            << ".csv" << QStringList{"8193=Nula;0;0;0", "20001=Nula;0;0;0"} << zeroIntercept.arg(8193).arg("do arquivo \"longa.csv\"");
        // The bad text in C4 lies in an earlier stretch than the error value in C12001, yet the
        // message must name C12001. Reporting the first failure met while going down the sheet
        // stretch by stretch would name C4 and fail this row.
        QTest::newRow("error value below a text mean")
            << ".xlsx" << QStringList{"4=Linha 4;10;y;7", "12001=Linha 12001;10;#DIV/0!;7"}
            << QStringLiteral("Could not convert variant of type (Error) into type (String)\nCélula C12001 da "
                              "planilha \"Longa\": contém um valor de erro (como #DIV/0! ou #N/D); a célula "
                              "deve conter um número ou um texto.\n");
    }

    // Builds the sheet with a script, runs it between two copies of a good workbook, and then
    // either expects the failure message and nothing printed for the sheet, or rebuilds the whole
    // expected grid line by line.
    void longSheets()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The name is part of the expected messages: the .csv cases quote "longa.csv", so the stem
        // here and the texts in the data table must agree.
        const QString path = dir.filePath("longa" + suffix);
        QProcess make;
        // The script receives the target path, the number of data rows and then the replacement
        // rows in the same row=name;S0;S1;S2 form as the data table. It needs a Python interpreter
        // at this fixed path.
        make.start(QStringLiteral("/usr/bin/python3"),
                   QStringList{QFINDTESTDATA("make_long_sheet.py"), path, "20000"} + rows);
        // The exit code is read only once the process has finished within the minute; before that
        // it would mean nothing.
        QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);

        // Between two good workbooks, so that a failing one is seen to print nothing.
        const Run run = runEstimate({"--decimal-separator", ".", fixture("two_rows.xls"), path, fixture("two_rows.xls")});
        // This block ends after its last row. The blank line between grids is added where the
        // blocks are joined below, because it belongs to the gap and not to the grid.
        const QString good = "==> " + fixture("two_rows.xls") + " <==\n" + headingsTsv +
                             "Linhagem X\t2.5\t2.1\t1.9\t6.5000\t2.4750\t2.5000\t-0.8000\t-32.0000\t-16.0000\t"
                             "-8.0000\t-0.0080\t1.7000\n"
                             "Linhagem Y\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t"
                             "-9.9999\t-0.0400\t6.0001\n";
        // On failure the two good grids follow each other with a single blank line between them,
        // so the failing sheet may not leave even its "==>" line behind, although earlier
        // stretches of it could already have been estimated.
        if (!error.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err, "varnel-estimate: " + path + ": " + error);
            QCOMPARE(run.out, good + "\n" + good);
            return;
        }
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        // Sheet row r is grid line r; its figures are those of Cultivar A or B by hand.
        const QString figuresA = "\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t"
                                 "-0.0400\t6.0001\n";
        QString sheet = headingsTsv;
        // Row 1 holds the heading, so rows 2 to 20001 are the 20,000 data rows.
        for (int r = 2; r <= 20001; ++r) {
            // Only the first replacement is looked at, and its figures are fixed as those of
            // Cultivar B, so a new success case with other means or a second replacement needs
            // this loop extended. Including "=" in the prefix keeps row 17 from matching
            // "17000=...".
            const QString given = rows.value(0);
            if (given.startsWith(QString::number(r) + "="))
                sheet += "Cultivar B\t4.52\t3.91\t3.6\t12.0300\t4.6550\t4.5207\t-1.2257\t-27.1131\t-13.5566\t"
                         "-6.7783\t-0.0123\t3.2950\n";
            else
                sheet += "Linha " + QString::number(r) + figuresA;
        }
        QCOMPARE(run.out, good + "\n==> " + path + " <==\n" + sheet + "\n" + good);
    }

    // The spool gives back every byte in order, whether they stayed in memory or went on to
    // its temporary file (a limit of a few bytes sends nearly all of them there).
    void spoolKeepsTheBytesInOrder_data()
    {
        // The pieces appended by the test add up to 94,404 bytes: 6,890 digits, 1,714 tabs and 286
        // runs of 300 letters. That is well below the first limit of 1,048,576 and far above the
        // other two.
        QTest::addColumn<int>("memoryLimit");
        QTest::newRow("memory") << (1 << 20);
        QTest::newRow("file after 5 bytes") << 5;
        QTest::newRow("file from the start") << 0;
    }

    void spoolKeepsTheBytesInOrder()
    {
        QFETCH(int, memoryLimit);
        varnel::cli::OutputSpool spool{std::size_t(memoryLimit)};
        QByteArray expected;
        for (int i = 0; i < 2000; ++i) {
            // Every seventh piece is about 300 bytes and the others are a few, so a small limit
            // meets both short and long appends. The running number makes a lost, repeated or
            // swapped piece visible in the comparison.
            const QByteArray piece = QByteArray::number(i) + (i % 7 == 0 ? QByteArray(300, 'x') : "\t");
            spool.append(piece.constData(), std::size_t(piece.size()));
            expected += piece;
        }
        // size() must count what was appended regardless of where the bytes are held, and it must
        // do so before anything is drained.
        QCOMPARE(spool.size(), std::size_t(expected.size()));
        QByteArray drained;
        spool.drainTo([&](const char* bytes, std::size_t size) { drained.append(bytes, qsizetype(size)); });
        QCOMPARE(drained, expected);
        QCOMPARE(spool.size(), std::size_t(0));
        // Empty afterwards, and usable again.
        spool.append("ab", 2);
        // The callback appends to this array, so the first round's bytes have to go; otherwise
        // they would precede "ab" and the check for leftovers in the spool would be meaningless.
        drained.clear();
        spool.drainTo([&](const char* bytes, std::size_t size) { drained.append(bytes, qsizetype(size)); });
        QCOMPARE(drained, QByteArray("ab"));
    }

    // --analysis appends the exact figures; the trial error adds the inference.
    void analysisColumns_data()
    {
        // The trial-error row does not pass --analysis, yet it must show the analysis columns too:
        // 13 grid columns plus 11 make 24, and the three error options add 10 more for 34.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("fields");
        QTest::addColumn<QString>("lastHeading");
        // For means 10, 8, 7 the ratio is (8 - 7) / (10 - 8) = 0.5. For EP(B%), with 0.35/4 =
        // 0.0875, the variance of the slope is 0.3, that of u0 is 0.08125 and their covariance is
        // -0.125. The derivatives of 100 B/u0 at B = -4 and u0 = 10 are 10 and 4, so the variance
        // is 30 + 1.3 - 10 = 21.3, whose root is 4.6152.
        QTest::addColumn<QString>("lastOfY");
        QTest::newRow("analysis") << QStringList{"--analysis"} << 24 << "(S1-S2)/(S0-S1)"
                                  << "0.5000";
        // EP(B%) for 10, 8, 7 with QMR/r = 0.35/4, worked out by hand with the delta method.
        QTest::newRow("with trial error")
            << QStringList{"--error-ms", "0.35", "--replicates", "4", "--error-df", "66"} << 34 << "EP(B%)"
            << "4.6152";
    }

    void analysisColumns()
    {
        QFETCH(QStringList, options);
        QFETCH(int, fields);
        QFETCH(QString, lastHeading);
        QFETCH(QString, lastOfY);
        const Run run =
            runEstimate(options + QStringList{"--decimal-separator", ".", fixture("two_rows.xls")});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        const QStringList heading = lines[0].split(u'\t');
        const QStringList lineY = lines[2].split(u'\t');
        // Heading and data line are counted separately, so a column that has a heading but no
        // figure, or the reverse, is caught.
        QCOMPARE(heading.size(), fields);
        QCOMPARE(lineY.size(), fields);
        // The grid is unchanged; the figures follow it.
        QCOMPARE(lines[0].left(headingsTsv.size() - 1), headingsTsv.chopped(1));
        // Index 13 is the first column after the grid's 0 to 12.
        QCOMPARE(heading[13], QStringLiteral("ID1%"));
        QCOMPARE(heading.last(), lastHeading);
        QCOMPARE(lineY[0], QStringLiteral("Linhagem Y"));
        QCOMPARE(lineY[13], QStringLiteral("20.0000")); // 100 * (10 - 8) / 10
        QCOMPARE(lineY[15], QStringLiteral("10.0000")); // exact u0, where the grid shows 10.0001
        QCOMPARE(lineY.last(), lastOfY);
    }

    // Formulas their writer (Java Excel API here, python3-xlwt) never calculated: computed,
    // or the workbook is refused naming the first that cannot be.
    void formulasTheWriterNeverCalculated()
    {
        const QString means = QFINDTESTDATA("../sheet/fixtures/formulas/jxl_means.xls");
        const QString refused = QFINDTESTDATA("../sheet/fixtures/formulas/xlwt_refused.xls");
        QVERIFY(!means.isEmpty() && !refused.isEmpty());
        // The refused workbook comes first, so the second one also shows that the run goes on
        // after a refusal.
        const Run run = runEstimate({"--decimal-separator", ".", refused, means});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
                 "varnel-estimate: " + refused +
                     ": A fórmula em C2 da planilha \"Plan1\" não traz o resultado calculado; abra o "
                     "arquivo numa planilha (Excel, LibreOffice), salve-o e tente de novo\n");
        const QString figures =
            "\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t-"
            "0.0400\t6.0001\n";
        // The "==> name <==" line is printed although only one grid comes out, because two
        // workbooks were given. No blank line precedes it: the separator appears between printed
        // grids, not after a failed workbook.
        QCOMPARE(run.out,
                 "==> " + means + " <==\n" + headingsTsv + "Cultivar A" + figures + "Cultivar B" + figures);
    }

    // Refused arguments give exit code 2, where a workbook that cannot be opened gives 1. The name
    // x.xls is no fixture, so expecting 2 together with a message about the option also checks
    // that arguments are judged before any workbook is opened.
    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outContains");
        QTest::addColumn<QString>("errContains");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--decimal-separator <C>"
                              << "";
        QTest::newRow("help names --output") << QStringList{"--help"} << 0 << "--output <FILE>"
                                             << "";
        QTest::newRow("output of an unknown format")
            << QStringList{"--output", "grade.txt", "x.xls"} << 2 << ""
            << "cannot tell the format of \"grade.txt\"";
        QTest::newRow("several workbooks into one .csv")
            << QStringList{"--output", "grade.csv", "x.xls", "y.xls"} << 2 << ""
            << "a .csv file holds one grid";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "varnel-estimate 1.0"
                                 << "";
        QTest::newRow("no workbook") << QStringList{} << 2 << ""
                                     << "no workbook given";
        QTest::newRow("unknown option") << QStringList{"--tsv", "x.xls"} << 2 << ""
                                        << "tsv";
        QTest::newRow("digit separator") << QStringList{"--decimal-separator", "5", "x.xls"} << 2 << ""
                                         << "unusable decimal separator \"5\"";
        QTest::newRow("two-character separator")
            << QStringList{"--decimal-separator", ",,", "x.xls"} << 2 << ""
            << "unusable decimal separator";
        // A minus sign also begins negative figures such as -4.0000, so as a decimal separator it
        // could not be told from the sign.
        QTest::newRow("minus separator") << QStringList{"--decimal-separator", "-", "x.xls"} << 2 << ""
                                         << "unusable decimal separator";
        // One of the three trial-error options alone is refused, since the inference needs all of
        // them.
        QTest::newRow("trial error incomplete") << QStringList{"--error-ms", "0.3", "x.xls"} << 2 << ""
                                                << "go together";
        // Zero is the edge of the permitted range: the other two options are valid here, so the
        // message must be about the mean square.
        QTest::newRow("trial error zero")
            << QStringList{"--error-ms", "0", "--replicates", "4", "--error-df", "10", "x.xls"} << 2 << ""
            << "mean square above zero";
        QTest::newRow("fractional replicates")
            << QStringList{"--error-ms", "0.3", "--replicates", "2.5", "--error-df", "10", "x.xls"} << 2 << ""
            << "whole numbers";
    }

    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, outContains);
        QFETCH(QString, errContains);
        const Run run = runEstimate(arguments);
        QCOMPARE(run.exitCode, exitCode);
        // An empty expected text is contained in any string, so rows that leave it blank check
        // nothing at this point; for the refused arguments the comparison of standard output below
        // does that work.
        QVERIFY2(run.out.contains(outContains), qPrintable(run.out));
        QVERIFY2(run.err.contains(errContains), qPrintable(run.err));
        if (exitCode != 0)
            QCOMPARE(run.out, QString());
    }

    // --output writes the same grid, read back by programs that share no code with the
    // writer; the printed grid does not change.
    void outputWritesTheGrid_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("separator");
        QTest::newRow(".xlsx, decimal comma") << "grade.xlsx"
                                              << ",";
        QTest::newRow(".ods, decimal point") << "grade.ods"
                                             << ".";
    }

    void outputWritesTheGrid()
    {
        QFETCH(QString, name);
        QFETCH(QString, separator);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const QStringList arguments{"--decimal-separator", separator, fixture("two_rows.xls")};
        // The run without --output serves as the reference for the printed grid. Its own exit code
        // is not compared, but if it had failed, its output would differ from that of the second
        // run, which must succeed.
        const Run plain = runEstimate(arguments);
        const Run run = runEstimate(QStringList{"--output", path} + arguments);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, plain.out);

        const QJsonObject workbook = readBack(path);
        QCOMPARE(sheetNames(workbook), QStringList{"Estimativas"});
        const QJsonObject sheet = workbook["sheets"].toArray()[0].toObject();
        QCOMPARE(sheet["frozenRows"].toInt(), 1);
        const QJsonArray rows = sheet["cells"].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toArray()[12].toObject()["value"].toString(), QStringLiteral("u+a"));
        QVERIFY(rows[0].toArray()[12].toObject()["bold"].toBool());
        const QJsonArray y = rows[2].toArray();
        QCOMPARE(y[0].toObject()["value"].toString(), QStringLiteral("Linhagem Y"));
        // Entry 0 belongs to column 1, as column 0 holds the name. The values are the grid's
        // rounded ones, so u0 is 10.0001 here and not 10.
        const std::vector<double> figures{10, 8,        7,        25,      9.25,  10.0001,
                                          -4, -39.9996, -19.9998, -9.9999, -0.04, 6.0001};
        for (int col = 1; col < 13; ++col) {
            // Checking the type first tells a numeric cell from a text that merely looks like a
            // number. Both table rows share these figures, so the decimal separator must not
            // affect the stored values.
            QCOMPARE(y[col].toObject()["type"].toString(), QStringLiteral("n"));
            QCOMPARE(y[col].toObject()["value"].toDouble(), figures[size_t(col) - 1]);
        }
        // Column 6 is u0; its four decimals come from the cell's number format, while the value
        // itself is stored as a number.
        QCOMPARE(y[6].toObject()["format"].toString(), QStringLiteral("0.0000"));
    }

    // The file differs from what --csv prints: it starts with a byte order mark and separates
    // fields with a semicolon, so figures such as "2,5" need no quotes.
    void outputCsvFollowsTheDecimalSeparator()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grade.csv"));
        const Run run = runEstimate({"-o", path, "--decimal-separator", ",", fixture("two_rows.xls")});
        QCOMPARE(run.exitCode, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is compared as bytes, which brings the byte order mark and the CR LF line ends
        // into the check.
        QCOMPARE(
            file.readAll(),
            QStringLiteral("\uFEFFPopulação;S0;S1;S2;T1;T2;u0;B(a);B%;B/2;B/4;B 1%;u+a\r\n"
                           "Linhagem X;2,5;2,1;1,9;6,5000;2,4750;2,5000;-0,8000;-32,0000;-16,0000;-8,0000;"
                           "-0,0080;1,7000\r\n"
                           "Linhagem Y;10;8;7;25,0000;9,2500;10,0001;-4,0000;-39,9996;-19,9998;-9,9999;"
                           "-0,0400;6,0001\r\n")
                .toUtf8());
    }

    // One worksheet per workbook estimated, named after its file; failures are left out.
    void severalWorkbooksGiveOneWorksheetEach()
    {
        QTemporaryDir dir;
        // A copy under the same file name in another directory produces the name clash: the second
        // worksheet has to become "two_rows (2)", as a workbook cannot hold two sheets of one
        // name.
        const QString sameName = dir.filePath(QStringLiteral("two_rows.xls"));
        QVERIFY(QFile::copy(fixture("two_rows.xls"), sameName));
        const QString path = dir.filePath(QStringLiteral("todas.xlsx"));
        const QStringList workbooks{fixture("two_rows.xls"), fixture("zero_means.xls"), sameName,
                                    fixture("single_row.xls")};
        const Run plain = runEstimate(QStringList{"--decimal-separator", "."} + workbooks);
        const Run run = runEstimate(QStringList{"--decimal-separator", ".", "--output", path} + workbooks);
        // The failing zero_means workbook sets the exit code to 1, but the output file is still
        // written with the three others.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, plain.out);
        QCOMPARE(run.err, plain.err);
        const QJsonObject workbook = readBack(path);
        QCOMPARE(sheetNames(workbook), (QStringList{"two_rows", "two_rows (2)", "single_row"}));
        const QJsonArray single = workbook["sheets"].toArray()[2].toObject()["cells"].toArray();
        QCOMPARE(single.size(), 2);
        QCOMPARE(single[1].toArray()[0].toObject()["value"].toString(), QStringLiteral("Cultivar única"));
        // Column 8 is B%, stored as the number the grid shows.
        QCOMPARE(single[1].toArray()[8].toObject()["value"].toDouble(), -27.1131);
    }

    // With --analysis each grid's worksheet is followed by its analysis.
    void outputWithAnalysis_data()
    {
        // With one workbook the sheets carry fixed titles; with several they take the file's name,
        // and the analysis adds a suffix to it. Both rows put two_rows first, which is why the
        // test can read its analysis from the second sheet in either case.
        QTest::addColumn<QStringList>("workbooks");
        QTest::addColumn<QStringList>("sheets");
        QTest::newRow("one workbook")
            << QStringList{fixture("two_rows.xls")} << QStringList{"Estimativas", "Análise"};
        QTest::newRow("two workbooks")
            << QStringList{fixture("two_rows.xls"), fixture("single_row.xls")}
            << QStringList{"two_rows", "two_rows - análise", "single_row", "single_row - análise"};
    }

    void outputWithAnalysis()
    {
        QFETCH(QStringList, workbooks);
        QFETCH(QStringList, sheets);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analise.xlsx"));
        const Run run =
            runEstimate(QStringList{"--decimal-separator", ".", "--analysis", "--output", path} + workbooks);
        QCOMPARE(run.err, QString());
        QCOMPARE(run.exitCode, 0);
        const QJsonObject workbook = readBack(path);
        QCOMPARE(sheetNames(workbook), sheets);
        // The analysis of two_rows: Linhagem Y (10, 8, 7) has ID1% = 20 and exact u0 = 10.
        const QJsonArray analysis = workbook["sheets"].toArray()[1].toObject()["cells"].toArray();
        QCOMPARE(analysis[0].toArray()[1].toObject()["value"].toString(), QStringLiteral("ID1%"));
        QCOMPARE(analysis[2].toArray()[0].toObject()["value"].toString(), QStringLiteral("Linhagem Y"));
        // 100 x (10 - 8) / 10 = 20.
        QCOMPARE(analysis[2].toArray()[1].toObject()["value"].toDouble(), 20.0);
        QCOMPARE(analysis[2].toArray()[3].toObject()["value"].toDouble(), 10.0);
    }

    void outputIsNotWrittenWhenNothingWasEstimated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("grade.xlsx"));
        const Run run =
            runEstimate({"--output", path, "--decimal-separator", ".", fixture("zero_means.xls")});
        QCOMPARE(run.exitCode, 1);
        // The workbook's own failure messages come first, so only the end of standard error is
        // compared.
        QVERIFY2(run.err.endsWith("varnel-estimate: " + path + ": not written, no workbook was estimated\n"),
                 qPrintable(run.err));
        // The whole directory is checked, not just the target path, so an output left under
        // another name would show as well.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void unwritableOutputIsAnError()
    {
        QTemporaryDir dir;
        // Neither "nao" nor "existe" is present in the new directory, so the file cannot be
        // created; the last check of this test shows that the program does not create the
        // directories either.
        const QString path = dir.filePath(QStringLiteral("nao/existe/grade.ods"));
        const Run run = runEstimate({"--output", path, "--decimal-separator", ".", fixture("two_rows.xls")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("varnel-estimate: Não foi possível gravar o arquivo \"" + path + "\": "),
                 qPrintable(run.err));
        QVERIFY(run.out.startsWith(headingsTsv)); // the grid is printed all the same
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    // The two forms protect different characters. The tab-separated form writes tab, line feed,
    // carriage return and backslash as backslash escapes and never quotes. The CSV form quotes a
    // cell that contains a comma, a quote, a line feed or a carriage return, doubles inner quotes,
    // and leaves tabs and backslashes as they are.
    void textForms_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("tsv");
        QTest::addColumn<QString>("csv");
        QTest::newRow("plain") << "Cultivar A"
                               << "Cultivar A"
                               << "Cultivar A";
        QTest::newRow("comma") << "4,52"
                               << "4,52"
                               << "\"4,52\"";
        QTest::newRow("quote") << "Linha \"A\""
                               << "Linha \"A\""
                               << "\"Linha \"\"A\"\"\"";
        QTest::newRow("tab") << "a\tb"
                             << "a\\tb"
                             << "a\tb";
        QTest::newRow("line feed") << "duas\nlinhas"
                                   << "duas\\nlinhas"
                                   << "\"duas\nlinhas\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "a\\rb"
                                         << "\"a\rb\"";
        // Doubling the backslash keeps the escapes unambiguous: a cell holding a backslash
        // followed by the letter t would otherwise read like an escaped tab.
        QTest::newRow("backslash") << "C:\\dados"
                                   << "C:\\\\dados"
                                   << "C:\\dados";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // A hexadecimal escape in C++ takes in every hexadecimal digit that follows, so the "b"
        // belongs to it: the cell is "a", the character 0x1B, a tab and "c".
        QTest::newRow("other control character, then a tab") << "a\x01b\tc"
                                                             << "a\x01b\\tc"
                                                             << "a\x01b\tc";
        QTest::newRow("accents and Cyrillic") << "Pêssego Сорт"
                                              << "Pêssego Сорт"
                                              << "Pêssego Сорт";
        // The character takes two UTF-16 units, D83C and DF31, and four bytes in UTF-8, so a
        // buffer edge that falls between the units must not split it. The surrogate rows below use
        // the same two units.
        QTest::newRow("outside the basic plane") << "Muda \U0001F331 1"
                                                 << "Muda \U0001F331 1"
                                                 << "Muda \U0001F331 1";
        // A surrogate without its partner: before a tab, alone, at the end; then two high
        // ones before a low one, which pair the second.
        const QChar high(char16_t(0xd83c)), low(char16_t(0xdf31));
        QTest::newRow("unpaired surrogates") << QString(high) + "\t" + low + "x" + high
                                             << QString(high) + "\\t" + low + "x" + high
                                             << QString(high) + "\t" + low + "x" + high;
        QTest::newRow("two high surrogates") << QString(high) + high + low << QString(high) + high + low
                                             << QString(high) + high + low;
    }

    void textForms()
    {
        QFETCH(QString, cell);
        QFETCH(QString, tsv);
        QFETCH(QString, csv);
        varnel::CellStore cells;
        cells.setColCount(3);
        cells.setRowCount(2);
        cells.setCell(1, 1, cell);
        cells.setCell(2, 1, QStringLiteral("x"));
        // Column 5 lies outside the three columns set above, so this text must not appear in the
        // output nor widen the line.
        cells.setCell(5, 1, QStringLiteral("beyond the columns"));
        // The bytes Qt's own conversion gives for the whole text; through buffers as small as
        // one character, so that every text crosses a buffer's end somewhere.
        for (const std::size_t capacity : {std::size_t(1), std::size_t(5), std::size_t(7), std::size_t(1) << 16}) {
            // Writes the grid through a stream of the given capacity and collects the pieces it
            // hands over. The flush has to come before the return, or text still waiting in the
            // buffer would be lacking from the result.
            auto written = [&](varnel::cli::GridForm form) {
                QByteArray bytes;
                varnel::report::Utf8Stream out(
                    [&](const char* data, std::size_t size) { bytes.append(data, qsizetype(size)); }, capacity);
                varnel::cli::writeGrid(out, cells, form);
                out.flush();
                return bytes;
            };
            // setCell() takes the column first, so both filled cells land on the second line,
            // after an empty first cell; the first line consists of empty cells and still carries
            // its separators.
            QCOMPARE(written(varnel::cli::GridForm::TabSeparated), QString("\t\t\n\t" + tsv + "\tx\n").toUtf8());
            QCOMPARE(written(varnel::cli::GridForm::Csv), QString(",,\r\n," + csv + ",x\r\n").toUtf8());
        }
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The class is
// declared in a .cpp file, which is why the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(CliTest)
#include "tst_cli.moc"
