// Results out of the main window: "Exportar para Excel" on a loaded workbook, driven through
// the dialog seam and read back with programs that share no code with the writer; and the
// grid's selection, copying and keyboard walk.
#include "core/NumberText.h"
#include "forms/StringGrid.h"
#include "forms/Unit1.h"
#include "GuiTestBase.h"

#include <QAction>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using varnel::test::FakeDialogs;

namespace {

// Compared as a whole string by the tests of an export with nothing to export, so a change to the
// wording in the program has to be made here too.
const QString nothingLoadedText =
    QStringLiteral("Nenhuma planilha carregada: use \"Carregar XLS\" antes de exportar.");

// QFINDTESTDATA gives an empty string when the file can't be found, so a missing fixture shows up
// as a failed copy or load in the test that asked for it.
QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("fixtures/") + name);
}

// Hands the file to a separate Python program and parses the JSON it prints. A non-zero exit only
// warns: if nothing parsable was printed the result is an empty object, and the caller's checks on
// sheet and row counts then fail.
QJsonObject readBack(const QString& path, QChar csvSeparator = u',')
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QFINDTESTDATA("../report/read_back.py"), path, QString(csvSeparator)});
    // Also false when python3 could not be started. qFatal ends the whole test program, not just
    // the current test.
    if (!process.waitForFinished(120000))
        qFatal("read_back.py did not finish");
    if (process.exitCode() != 0)
        qWarning("read_back.py: %s", process.readAllStandardError().constData());
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Hidden files are listed so that a temporary file left behind by a writer would show up. Sorting
// by name lets callers compare with a fixed list: "Ensaio milho.xls" comes before "notas.csv" or
// "resultado.xlsx".
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The order matters twice: exportAs picks a filter by its position here, and the dialog test
// expects the program to offer the three in this same order.
const QStringList offeredFilters{QStringLiteral("Pasta de trabalho do Excel (*.xlsx)"),
                                 QStringLiteral("Planilha OpenDocument (*.ods)"),
                                 QStringLiteral("Texto separado por vírgulas ou ponto e vírgula (*.csv)")};

// two_rows.xls estimated, worked out by hand.
const std::vector<std::pair<QString, std::vector<double>>> twoRows = {
    {QStringLiteral("Linhagem X"), {2.5, 2.1, 1.9, 6.5, 2.475, 2.5, -0.8, -32, -16, -8, -0.008, 1.7}},
    {QStringLiteral("Linhagem Y"),
     {10, 8, 7, 25, 9.25, 10.0001, -4, -39.9996, -19.9998, -9.9999, -0.04, 6.0001}},
};

} // namespace

// Qt Test runs the private slots in order, calling init before and cleanup after each test, and
// again for each data row, so a test starts with a fresh form, fake dialogs and folder. A slot
// ending in _data fills the table for the slot of the same name. The helpers stay outside the
// slots section because Qt Test would otherwise run them as tests.
class ExportTest : public QObject
{
    Q_OBJECT

private:
    // Answers the program's dialogs from queues filled beforehand and records what was asked.
    // Answers have to be queued before the click or trigger that opens the dialog.
    std::unique_ptr<FakeDialogs> dialogs;
    // Holds the files a test loads and writes; the folder is deleted with this object.
    std::unique_ptr<QTemporaryDir> dir;
    // Borrowed from Form1: set again in init and not to be used once cleanup has deleted the form.
    TStringGrid* grid = nullptr;

    // Loads two_rows.xls under the name "Ensaio milho.xls" in the test's folder.
    void loadTwoRows()
    {
        // Working on a copy keeps exports out of the fixtures folder, and gives the loaded file a
        // known name and folder from which the suggested export name can be checked.
        const QString copy = dir->filePath(QStringLiteral("Ensaio milho.xls"));
        QVERIFY(QFile::copy(fixture(QStringLiteral("two_rows.xls")), copy));
        dialogs->openFileAnswers.push_back(copy);
        Form1->BitBtn2->click();
        QCOMPARE(dialogs->errorTexts(), QStringList());
        QVERIFY(grid->isVisible());
        // Forgets the dialogs of the load, so that a test counts only those caused by its own
        // steps.
        dialogs->clear();
    }

    // Runs "Exportar para Excel", answering the save dialog with `path` and the type
    // `filterIndex` (0 .xlsx, 1 .ods, 2 .csv), or cancelling it.
    void exportAs(const std::optional<QString>& path, int filterIndex = 0)
    {
        // An empty optional stands for a cancelled dialog. The answer carries both the path and
        // the filter text, since the program uses the filter when the typed name lacks a known
        // extension.
        if (path)
            dialogs->saveAnswers.push_back(varnel::ui::SaveAnswer{*path, offeredFilters.value(filterIndex)});
        else
            dialogs->saveAnswers.push_back(std::nullopt);
        Form1->ExportarparaExcel1->trigger();
    }

    // Takes column before row, like Cells, while the model's index wants row before column. Both
    // corners are included. The default flag adds to the current selection, which lets a caller
    // build one from several pieces; ClearAndSelect replaces it.
    void select(int col, int row, int lastCol, int lastRow,
                QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Select)
    {
        grid->selectionModel()->select(
            QItemSelection(grid->model()->index(row, col), grid->model()->index(lastRow, lastCol)), how);
    }

private slots:
    void initTestCase() { varnel::test::installProgramFonts(); }

    void init()
    {
        // The separator and LoadedFileName are global and outlive the form, so a value set by one
        // test would reach the next if they were not reset here, before the form is built.
        varnel::DecimalSeparator::set(u'.');
        dialogs = std::make_unique<FakeDialogs>();
        dir = std::make_unique<QTemporaryDir>();
        LoadedFileName.clear();
        Form1 = new TForm1;
        grid = Form1->StringGrid1;
        Form1->show();
        // The tests check visibility and send mouse clicks to cell positions, which need a window
        // that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void cleanup()
    {
        // The form goes first, while the fake dialogs and the folder it may refer to still exist.
        delete Form1;
        Form1 = nullptr;
        dialogs.reset();
        dir.reset();
    }

    void nothingLoadedSaysSo()
    {
        // Triggered directly, with no save answer queued, because the program should stop at the
        // message before it opens a save dialog.
        Form1->ExportarparaExcel1->trigger();
        QCOMPARE(dialogs->messageTexts(), QStringList{nothingLoadedText});
        QCOMPARE(int(dialogs->messages.front().request.icon), int(varnel::ui::MessageIcon::Information));
        QVERIFY(dialogs->saveRequests.empty());
    }

    // A later load that fails leaves half-computed cells behind the gauge: not exported.
    void failedLoadIsNotExported()
    {
        // A good load comes first, so the export below is refused because of the later failure and
        // not merely because nothing was ever loaded.
        loadTwoRows();
        dialogs->openFileAnswers.push_back(fixture(QStringLiteral("zero_means.xls")));
        Form1->BitBtn2->click();
        QCOMPARE(dialogs->errorTexts().size(), 1);
        dialogs->clear();
        // A save answer is queued all the same: if the program did go on to export, it would write
        // this file and the last check would catch it.
        exportAs(dir->filePath(QStringLiteral("saida.xlsx")));
        QCOMPARE(dialogs->messageTexts(), QStringList{nothingLoadedText});
        QVERIFY(dialogs->saveRequests.empty());
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("saida.xlsx"))));
    }

    // What the program exported opens again as the grid it was: the heading row is left out.
    void exportedWorkbookOpensAsTheSameGrid_data()
    {
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QChar>("separator");
        // Three formats times two separators make six rows. The separator is part of the row name,
        // as in ".csv ,", to keep the names distinct.
        for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
            const QByteArray sep(1, char(separator.unicode()));
            QTest::newRow(".xlsx " + sep) << 0 << separator;
            QTest::newRow(".ods " + sep) << 1 << separator;
            QTest::newRow(".csv " + sep) << 2 << separator;
        }
    }

    void exportedWorkbookOpensAsTheSameGrid()
    {
        QFETCH(int, filterIndex);
        QFETCH(QChar, separator);
        // Set before loading, because the cell texts compared below are written with it.
        varnel::DecimalSeparator::set(separator);
        const QString example = dir->filePath(QStringLiteral("ensaio.xls"));
        QVERIFY(QFile::copy(QFINDTESTDATA("../../examples/ensaio_milho.xls"), example));
        dialogs->openFileAnswers.push_back(example);
        Form1->BitBtn2->click();
        QCOMPARE(dialogs->errorTexts(), QStringList());
        const int rows = grid->RowCount();
        QCOMPARE(grid->ColCount(), 13);
        // The texts are copied out because the second load refills the same grid.
        QList<QStringList> before;
        for (int row = 0; row < rows; ++row) {
            QStringList texts;
            for (int col = 0; col < 13; ++col)
                texts << grid->Cells(col, row);
            before << texts;
        }

        exportAs(dir->filePath(QStringLiteral("saida")), filterIndex);
        // The name was typed without an extension, so the one the program added is read from the
        // folder. "ensaio.xls" does not contain "saida", which leaves the export as the only
        // match.
        const QStringList written = filesIn(dir->path()).filter(QStringLiteral("saida"));
        QCOMPARE(written.size(), 1);
        dialogs->clear();
        dialogs->openFileAnswers.push_back(dir->filePath(written.front()));
        Form1->BitBtn2->click();
        QCOMPARE(dialogs->errorTexts(), QStringList());
        // Had the exported heading been read as a population, there would be one row more than
        // before.
        QCOMPARE(grid->RowCount(), rows);
        QCOMPARE(grid->ColCount(), 13);
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < 13; ++col)
                QCOMPARE(grid->Cells(col, row), before[row][col]);
    }

    void dialogOffersTheFormatsBesideTheWorkbook()
    {
        loadTwoRows();
        exportAs(std::nullopt); // cancelled
        QCOMPARE(dialogs->saveRequests.size(), size_t(1));
        const varnel::ui::SaveRequest& request = dialogs->saveRequests.front();
        QCOMPARE(request.caption, QStringLiteral("Exportar para Excel"));
        QCOMPARE(request.suggestedPath, dir->filePath(QStringLiteral("Ensaio milho - estimativas.xlsx")));
        QCOMPARE(request.filters, offeredFilters);
        // An empty choice is accepted too, since a Qt file dialog then starts on the first filter,
        // which is the .xlsx one.
        QVERIFY(request.selectedFilter.isEmpty() || request.selectedFilter == offeredFilters[0]);
        // Cancelling writes no file and, as the next check shows, brings up no message.
        QCOMPARE(filesIn(dir->path()), QStringList{"Ensaio milho.xls"});
        QVERIFY(dialogs->messages.empty());
    }

    void workbookHoldsTheGrid_data()
    {
        QTest::addColumn<QString>("typed");   // the name typed in the dialog
        QTest::addColumn<int>("filterIndex"); // the filter chosen
        QTest::addColumn<QString>("written");
        QTest::addColumn<QChar>("separator");
        // The three rows fix how the format is chosen: a name without an extension takes the
        // filter's, while a known extension that was typed wins over the filter and keeps its
        // letter case, as in "resultado.XLSX".
        QTest::newRow(".xlsx from the filter") << "resultado" << 0 << "resultado.xlsx" << QChar(u'.');
        QTest::newRow(".ods typed, decimal comma") << "resultado.ods" << 0 << "resultado.ods" << QChar(u',');
        QTest::newRow(".xlsx typed over the .ods filter")
            << "resultado.XLSX" << 1 << "resultado.XLSX" << QChar(u',');
    }

    void workbookHoldsTheGrid()
    {
        QFETCH(QString, typed);
        QFETCH(int, filterIndex);
        QFETCH(QString, written);
        QFETCH(QChar, separator);
        varnel::DecimalSeparator::set(separator);
        loadTwoRows();
        exportAs(dir->filePath(typed), filterIndex);
        QCOMPARE(dialogs->messageTexts(), QStringList());
        QVERIFY(dialogs->questions.empty());
        QCOMPARE(filesIn(dir->path()), (QStringList{"Ensaio milho.xls", written}));

        const QJsonArray sheets = readBack(dir->filePath(written))["sheets"].toArray();
        QCOMPARE(sheets.size(), 2);
        const QJsonObject sheet = sheets[0].toObject();
        QCOMPARE(sheet["name"].toString(), QStringLiteral("Estimativas"));
        QCOMPARE(sheet["frozenRows"].toInt(), 1);
        const QJsonArray rows = sheet["cells"].toArray();
        // The heading and the two populations.
        QCOMPARE(rows.size(), 3);
        for (int col = 0; col < 13; ++col) {
            QCOMPARE(rows[0].toArray()[col].toObject()["value"].toString(), grid->Cells(col, 0));
            QVERIFY(rows[0].toArray()[col].toObject()["bold"].toBool());
        }
        // Row 0 of the sheet is the heading, so population r is in row r + 1.
        for (int r = 0; r < 2; ++r) {
            const QJsonArray row = rows[r + 1].toArray();
            QCOMPARE(row[0].toObject()["value"].toString(), twoRows[size_t(r)].first);
            for (int col = 1; col < 13; ++col) {
                // The cells must be numbers and not text, also in the rows of this test that run
                // with a decimal comma.
                QCOMPARE(row[col].toObject()["type"].toString(), QStringLiteral("n"));
                // The name in column 0 is not in the list of figures, hence the shift by one: for
                // Linhagem Y, column 6 (u0) is compared with second[5], 10.0001. QCOMPARE allows
                // doubles a tiny relative difference.
                QCOMPARE(row[col].toObject()["value"].toDouble(), twoRows[size_t(r)].second[size_t(col) - 1]);
                // From column 4 (T1) on the figures are computed and shown with four decimals. S0,
                // S1 and S2 are the input values, and their format is not checked.
                if (col >= 4)
                    QCOMPARE(row[col].toObject()["format"].toString(), QStringLiteral("0.0000"));
            }
        }

        // The detailed analysis follows: exact figures as numbers, worked out by hand
        // (ID1%, u0, B and the ratio of successive falls).
        const QJsonObject analysis = sheets[1].toObject();
        QCOMPARE(analysis["name"].toString(), QStringLiteral("Análise"));
        const QJsonArray analysed = analysis["cells"].toArray();
        QCOMPARE(analysed.size(), 3);
        const QJsonArray headings = analysed[0].toArray();
        QCOMPARE(headings[0].toObject()["value"].toString(), QStringLiteral("População"));
        QCOMPARE(headings[1].toObject()["value"].toString(), QStringLiteral("ID1%"));
        QCOMPARE(headings.last().toObject()["value"].toString(), QStringLiteral("(S1-S2)/(S0-S1)"));
        // For Linhagem X, ID1% is (2.5 - 2.1) / 2.5 * 100 = 16 and the ratio is (2.1 - 1.9) / (2.5
        // - 2.1) = 0.5. For Linhagem Y, u0 is exactly 10 here, while the first sheet holds the
        // grid's 10.0001: the two sheets are not meant to agree to the last decimal.
        const std::vector<std::vector<double>> expected = {{16, 2.5, -0.8, 0.5}, {20, 10, -4, 0.5}};
        for (int r = 0; r < 2; ++r) {
            const QJsonArray row = analysed[r + 1].toArray();
            QCOMPARE(row[0].toObject()["value"].toString(), twoRows[size_t(r)].first);
            // Sheet columns in the order of the figures above: columns[i] is compared with
            // expected[r][i].
            const int columns[] = {1, 3, 4, 11};
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(row[columns[i]].toObject()["type"].toString(), QStringLiteral("n"));
                QCOMPARE(row[columns[i]].toObject()["value"].toDouble(), expected[size_t(r)][size_t(i)]);
            }
        }
    }

    void csvFollowsTheDecimalSeparator()
    {
        varnel::DecimalSeparator::set(u',');
        loadTwoRows();
        // With a decimal comma the fields have to be split by semicolons, or "2,5" would read as
        // two cells. With a decimal point the fields are split by commas, which the test of
        // replaced files relies on.
        exportAs(dir->filePath(QStringLiteral("resultado")), 2);
        QFile file(dir->filePath(QStringLiteral("resultado.csv")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first three bytes, the length of a UTF-8 byte order mark, are skipped. The rest is
        // compared exactly: input values as they were given (2,5), computed ones with four
        // decimals (6,5000), and CRLF after the last line too.
        QCOMPARE(
            QString::fromUtf8(file.readAll().mid(3)),
            QStringLiteral("População;S0;S1;S2;T1;T2;u0;B(a);B%;B/2;B/4;B 1%;u+a\r\n"
                           "Linhagem X;2,5;2,1;1,9;6,5000;2,4750;2,5000;-0,8000;-32,0000;-16,0000;-8,0000;"
                           "-0,0080;1,7000\r\n"
                           "Linhagem Y;10;8;7;25,0000;9,2500;10,0001;-4,0000;-39,9996;-19,9998;-9,9999;"
                           "-0,0400;6,0001\r\n"));
    }

    // The file dialog asks before replacing the file it names. When the program adds the
    // extension itself, the file it then writes to has not been asked about: it asks.
    void existingFileIsReplacedOnlyAfterYes_data()
    {
        QTest::addColumn<QString>("answered"); // the name the dialog gives back
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("replaced");
        // The answer waiting here is "no", so a question asked by mistake would be counted and
        // would also leave the old file in place.
        QTest::newRow("named by the dialog: already confirmed")
            << "notas.csv" << 2 << "notas.csv" << false << false << true;
        // ".v1" is not one of the offered extensions, so ".csv" is added to the name instead of
        // replacing its ending. The file dialog confirmed "notas.v1", not "notas.v1.csv".
        QTest::newRow("extension added, no: kept")
            << "notas.v1" << 2 << "notas.v1.csv" << true << false << false;
        QTest::newRow("extension added, yes: replaced")
            << "notas.v1" << 2 << "notas.v1.csv" << true << true << true;
    }

    void existingFileIsReplacedOnlyAfterYes()
    {
        QFETCH(QString, answered);
        QFETCH(int, filterIndex);
        QFETCH(QString, existing);
        QFETCH(bool, asked);
        QFETCH(bool, yes);
        QFETCH(bool, replaced);
        loadTwoRows();
        QFile old(dir->filePath(existing));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // A marker no export would produce, so the file's content tells whether it was replaced.
        old.write("antigo");
        old.close();
        dialogs->yesNoAnswers.push_back(yes);
        exportAs(dir->filePath(answered), filterIndex);
        QCOMPARE(dialogs->questions.size(), size_t(asked ? 1 : 0));
        if (asked)
            QVERIFY2(dialogs->questions.front().text.contains(existing),
                     qPrintable(dialogs->questions.front().text));
        // Opened again by name, so this reads whatever file now stands under that name, even if
        // the writer put a new one in its place.
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray now = old.readAll();
        // One row is enough to recognise the export; its exact layout is checked in
        // csvFollowsTheDecimalSeparator.
        if (replaced)
            QVERIFY2(now.contains("Linhagem Y,10,8,7,25.0000"), now.constData());
        else
            QCOMPARE(now, QByteArray("antigo"));
        QCOMPARE(filesIn(dir->path()), (QStringList{"Ensaio milho.xls", existing}));
        QVERIFY(dialogs->messages.empty());
    }

    void writeErrorIsShownAndLeavesNothing()
    {
        loadTwoRows();
        // The subfolder is never created, so the file cannot be opened for writing.
        const QString path = dir->filePath(QStringLiteral("nao existe/saida.xlsx"));
        exportAs(path);
        const QStringList errors = dialogs->errorTexts();
        QCOMPARE(errors.size(), 1);
        // Only the start of the message is fixed. What follows the colon is the reason for the
        // failure, whose wording this test leaves open.
        QVERIFY2(errors.front().startsWith(QStringLiteral("Não foi possível gravar o arquivo \"%1\": ")
                                               .arg(QDir::toNativeSeparators(path))),
                 qPrintable(errors.front()));
        QCOMPARE(filesIn(dir->path()), QStringList{"Ensaio milho.xls"});
        // A failed export must not take away the loaded results.
        QVERIFY(grid->isVisible());
    }

    // ---- The grid -----------------------------------------------------------------------

    void gridIsNotEditable()
    {
        loadTwoRows();
        // The model's index takes row before column: this is the cell that Cells(0, 1) reads
        // below.
        const QModelIndex cell = grid->model()->index(1, 0);
        QVERIFY(!(grid->model()->flags(cell) & Qt::ItemIsEditable));
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        grid->setCurrentIndex(cell);
        const QRect rect = grid->visualRect(cell);
        // visualRect gives positions inside the viewport, so the click has to be sent there and
        // not to the grid itself.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::keyClicks(grid, QStringLiteral("xyz"));
        QTest::keyClick(grid, Qt::Key_F2);
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(grid->Cells(0, 1), QStringLiteral("Linhagem X"));
        // Qt's standard delegate edits text in a QLineEdit placed inside the view, so finding none
        // means that no editor was opened.
        QVERIFY(!grid->findChild<QLineEdit*>());
    }

    void copyGivesTheSelectionTabSeparated_data()
    {
        QTest::addColumn<QList<QRect>>("pieces"); // (col, row, width, height)
        QTest::addColumn<QString>("expected");
        QTest::newRow("one cell") << QList<QRect>{{6, 2, 1, 1}} << "10.0001";
        QTest::newRow("a block") << QList<QRect>{{0, 1, 3, 2}} << "Linhagem X\t2.5\t2.1\nLinhagem Y\t10\t8";
        QTest::newRow("a row") << QList<QRect>{{0, 0, 13, 1}}
                               << "População\tS0\tS1\tS2\tT1\tT2\tu0\tB(a)\tB%\tB/2\tB/4\tB 1%\tu+a";
        QTest::newRow("a column") << QList<QRect>{{8, 0, 1, 3}} << "B%\n-32.0000\n-39.9996";
        // The copied text covers the rectangle around both pieces, columns 0 to 8 of rows 1 and 2.
        // Each line therefore has eight tabs, and cells that were not selected come out empty,
        // keeping the others in their columns when pasted.
        QTest::newRow("two pieces: the cells between are empty")
            << QList<QRect>{{0, 1, 1, 1}, {8, 2, 1, 1}}
            << "Linhagem X\t\t\t\t\t\t\t\t\n\t\t\t\t\t\t\t\t-39.9996";
    }

    void copyGivesTheSelectionTabSeparated()
    {
        QFETCH(QList<QRect>, pieces);
        QFETCH(QString, expected);
        loadTwoRows();
        // The pieces are added to whatever is selected, so a selection left by the load would end
        // up in the text.
        grid->clearSelection();
        for (const QRect& piece : pieces)
            select(piece.left(), piece.top(), piece.right(), piece.bottom());
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);
    }

    void copyQuotesTextsThatWouldSplitACell()
    {
        loadTwoRows();
        // The tab would split the cell in two when pasted. The text is therefore wrapped in quotes
        // and the quotes inside it are doubled, while its plain neighbour 2.5 stays bare.
        grid->setCells(0, 1, QStringLiteral("Linha \"A\"\tnº 1"));
        select(0, 1, 1, 1, QItemSelectionModel::ClearAndSelect);
        QCOMPARE(grid->selectionText(), QStringLiteral("\"Linha \"\"A\"\"\tnº 1\"\t2.5"));
    }

    void keysSelectRowsColumnsAndAll_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Shift+Space: the row")
            << int(Qt::Key_Space) << int(Qt::ShiftModifier)
            << "Linhagem "
               "Y\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t-0.0400\t6.0001";
        QTest::newRow("Ctrl+Space: the column")
            << int(Qt::Key_Space) << int(Qt::ControlModifier) << "S1\n2.1\n8";
        // Selecting everything, or a whole column, takes in the heading row, because the headings
        // are row 0 of the model and not a separate header.
        QTest::newRow("Ctrl+A: everything")
            << int(Qt::Key_A) << int(Qt::ControlModifier)
            << "População\tS0\tS1\tS2\tT1\tT2\tu0\tB(a)\tB%\tB/2\tB/4\tB 1%\tu+a\n"
               "Linhagem "
               "X\t2.5\t2.1\t1.9\t6.5000\t2.4750\t2.5000\t-0.8000\t-32.0000\t-16.0000\t-8.0000\t-0.0080\t1."
               "7000\n"
               "Linhagem "
               "Y\t10\t8\t7\t25.0000\t9.2500\t10.0001\t-4.0000\t-39.9996\t-19.9998\t-9.9999\t-0.0400\t6.0001";
    }

    void keysSelectRowsColumnsAndAll()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        loadTwoRows();
        // Row 2, column 2 is Linhagem Y's S1, with the value 8. That is why the row expected above
        // is Linhagem Y and the column is S1.
        const QModelIndex cell = grid->model()->index(2, 2);
        // A real click makes the cell current, which the row and column keys start from.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QCOMPARE(grid->currentIndex(), cell);
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(grid->selectionText(), expected);
    }

    void tabWalksTheCellsThenLeaves()
    {
        loadTwoRows();
        // A widget has the keyboard focus only while its window is active, so without this the
        // hasFocus checks would fail whatever Tab did.
        QApplication::setActiveWindow(Form1);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, 1));
        QVERIFY(grid->hasFocus());
        // Column 12 is the last of the 13.
        grid->setCurrentIndex(grid->model()->index(0, 12));
        QTest::keyClick(grid, Qt::Key_Tab); // end of a row: the next row's first cell
        QCOMPARE(grid->currentIndex(), grid->model()->index(1, 0));
        // Shift+Tab reaches a widget as Key_Backtab with Shift held. It must undo the step just
        // made, back across the end of the row.
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(grid->currentIndex(), grid->model()->index(0, 12));
        QVERIFY(grid->hasFocus());
        grid->setCurrentIndex(grid->model()->index(2, 12));
        QTest::keyClick(grid, Qt::Key_Tab); // after the last cell: on to the buttons
        QVERIFY(!grid->hasFocus());
        QCOMPARE(QApplication::focusWidget(), Form1->BitBtn2);
        // Leaving the grid must not move the current cell or wrap it round to the first one.
        QCOMPARE(grid->currentIndex(), grid->model()->index(2, 12));
    }
};

// Supplies main with a QApplication, which the widgets need. The .moc include below is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ExportTest)
#include "tst_export.moc"
