// SPDX-License-Identifier: GPL-3.0-or-later
// The workbook import of the main window ("Carregar XLS"), driven through the dialog seam
// on small .xls workbooks: what the grid, the gauge, the commands and the import's
// module-level state hold after a cancel, a success and each kind of failure.
#include "cli/WorkbookEstimate.h"
#include "core/Errors.h"
#include "core/NumberText.h"
#include "forms/RarBar.h"
#include "forms/StatusBar.h"
#include "forms/StringGrid.h"
#include "forms/Unit1.h"
#include "forms/Unit1Import.h"
#include "forms/Unit2.h"
#include "forms/Unit4.h"
#include "GuiTestBase.h"
#include "report/GridWriter.h"
#include "support/CellTextPrinting.h"

#include <QAction>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

using varnel::sheet::TExcelApplication;
using varnel::sheet::Variant;
using varnel::test::FakeDialogs;

namespace {

QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("fixtures/") + name);
}

// Workbooks whose formulas their writer never calculated, kept with the formula tests.
QString formulaFixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("../sheet/fixtures/formulas/") + name);
}

const QString successText = QStringLiteral("CALCULOS REALIZADOS COM SUCESSO");
const QString missingS2InRow1 =
    QStringLiteral("'' is not a valid floating point value.\nCélula D1 da planilha "
                   "\"Plan1\": a média de S2 deve ser um número, e a célula está "
                   "vazia.");
const QString filePanelPrefix = QStringLiteral("Arquivo carregado :::>     ");

// Column texts of one grid row, columns 0..count-1.
QStringList rowTexts(const TStringGrid& grid, int row, int count = 13)
{
    QStringList texts;
    for (int col = 0; col < count; ++col)
        texts << grid.Cells(col, row);
    return texts;
}

} // namespace

class ImportTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogs> dialogs;
    TStringGrid* grid = nullptr;

    // Chooses `file` in the dialog and clicks "Carregar XLS".
    void load(const QString& file)
    {
        dialogs->openFileAnswers.push_back(file);
        Form1->BitBtn2->click();
    }

    void loadFixture(const QString& name)
    {
        const QString path = fixture(name);
        QVERIFY2(!path.isEmpty(), qPrintable(name));
        load(path);
    }

    // The importing look that every failure leaves.
    void verifyImportingLook()
    {
        QVERIFY(Form1->RarBar1->isVisible());
        QVERIFY(!grid->isVisible());
    }

    void verifyLoadedLook()
    {
        QVERIFY(!Form1->RarBar1->isVisible());
        QVERIFY(grid->isVisible());
        QVERIFY(Form1->BitBtn1->isEnabled());
        QVERIFY(Form1->PlotarGrfico1->isEnabled());
        QVERIFY(Form1->Analisedetalhada1->isEnabled());
    }

private slots:
    void initTestCase() { varnel::test::installProgramFonts(); }

    void init()
    {
        varnel::DecimalSeparator::set(u'.');
        dialogs = std::make_unique<FakeDialogs>();
        releaseImportState();
        SheetLastRow = SheetLastColumn = ImportRow = ImportColumn = 0;
        LoadedFileName.clear();
        Form1 = new TForm1;
        grid = Form1->StringGrid1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void cleanup()
    {
        delete Form1;
        Form1 = nullptr;
        dialogs.reset();
        // A failed import leaves the stand-in application running, as the real one would.
        if (TExcelApplication::instanceRunning()) {
            TExcelApplication application;
            application.Connect();
            application.Quit();
        }
    }

    void cancelChangesNothing()
    {
        grid->setCells(2, 1, QStringLiteral("antes"));
        LoadedFileName = QStringLiteral("/dados/anterior.xls");
        Form1->BitBtn2->click(); // no answer queued: the dialog is cancelled

        QCOMPARE(dialogs->openFileFilters, std::vector<QString>{Form1->OpenDialog1});
        QVERIFY(dialogs->messages.empty());
        QVERIFY(!Form1->RarBar1->isVisible());
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->Cells(2, 1), QStringLiteral("antes"));
        QCOMPARE(grid->RowCount(), 1);
        QCOMPARE(grid->ColCount(), 1);
        QCOMPARE(LoadedFileName, QStringLiteral("/dados/anterior.xls"));
        QVERIFY(!Form1->BitBtn1->isEnabled());
        QVERIFY(!ImportWorkbook);
        QVERIFY(!TExcelApplication::instanceRunning());
    }

    void fourColumnsFillTheGrid_data()
    {
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QStringList>("row2");
        QTest::newRow("dot") << QChar(u'.')
                             << QStringList{"Cultivar B", "4.52",    "3.91",    "3.6",      "12.0300",
                                            "4.6550",     "4.5207",  "-1.2257", "-27.1131", "-13.5566",
                                            "-6.7783",    "-0.0123", "3.2950"};
        QTest::newRow("comma") << QChar(u',')
                               << QStringList{"Cultivar B", "4,52",    "3,91",    "3,6",      "12,0300",
                                              "4,6550",     "4,5207",  "-1,2257", "-27,1131", "-13,5566",
                                              "-6,7783",    "-0,0123", "3,2950"};
    }

    void fourColumnsFillTheGrid()
    {
        QFETCH(QChar, separator);
        QFETCH(QStringList, row2);
        varnel::DecimalSeparator::set(separator);
        bool hiddenWhileBoxShown = false;
        dialogs->onMessage = [&](const varnel::ui::MessageRequest&) {
            hiddenWhileBoxShown = !grid->isVisible() && Form1->RarBar1->isVisible();
        };
        const QString path = fixture(QStringLiteral("four_columns.xls"));
        load(path);

        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        QVERIFY(hiddenWhileBoxShown);
        verifyLoadedLook();
        QCOMPARE(grid->RowCount(), 5);
        QCOMPARE(grid->ColCount(), 13);
        QCOMPARE(rowTexts(*grid, 0), (QStringList{"População", "S0", "S1", "S2", "T1", "T2", "u0", "B(a)",
                                                  "B%", "B/2", "B/4", "B 1%", "u+a"}));
        QCOMPARE(rowTexts(*grid, 1, 4), (QStringList{"Cultivar A", "10", "8", "7"}));
        QCOMPARE(grid->Cells(6, 1), QStringLiteral("10") + separator + QStringLiteral("0001"));
        QCOMPARE(rowTexts(*grid, 2), row2);
        QCOMPARE(grid->Cells(0, 4), QStringLiteral("Cultivar D"));
        QCOMPARE(grid->Cells(0, 5), QString()); // no row past the sheet's
        QCOMPARE(LoadedFileName, path);
        QCOMPARE(Form1->StatusBar1->panelText(0), filePanelPrefix + path);

        QCOMPARE(SheetLastRow, 4);
        QCOMPARE(SheetLastColumn, 4);
        QCOMPARE(ImportRow, 5);
        QVERIFY(SheetBlock.isEmpty());
        QVERIFY(ImportWorkbook);
        QVERIFY(ImportWorkbook->FullName() == path);
        QVERIFY(ImportWorksheet);
        QVERIFY(!ExcelApplication1.isConnected());
        QVERIFY(!TExcelApplication::instanceRunning()); // asked to quit

        releaseImportState();
        QVERIFY(!ImportWorkbook && !ImportWorksheet && SheetBlock.isEmpty());
    }

    void singleRowAndNumberForms()
    {
        loadFixture(QStringLiteral("single_row.xls"));
        QCOMPARE(grid->RowCount(), 2);
        QCOMPARE(rowTexts(*grid, 1, 4), (QStringList{"Cultivar única", "4.52", "3.91", "3.6"}));

        loadFixture(QStringLiteral("number_forms.xls"));
        QCOMPARE(dialogs->errorTexts(), QStringList());
        QCOMPARE(grid->RowCount(), 6);
        QCOMPARE(grid->Cells(1, 1), QStringLiteral("1E-5"));
        QCOMPARE(rowTexts(*grid, 2, 4), (QStringList{"Grande", "12345.5", "9876.25", "8000"}));
        QCOMPARE(grid->Cells(0, 4), QStringLiteral("True"));
        QCOMPARE(grid->Cells(0, 5), QStringLiteral("1.23456789012346E15"));
        QCOMPARE(grid->Cells(4, 1), QStringLiteral("9.0000")); // 1E-5 read back as a number
    }

    // Row 1 whose B1, C1 and D1 are all words is a heading row: left out, not a population.
    void headingRowIsLeftOut()
    {
        loadFixture(QStringLiteral("heading_row.xls"));

        QCOMPARE(dialogs->errorTexts(), QStringList());
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        verifyLoadedLook();
        QCOMPARE(grid->RowCount(), 5);
        QCOMPARE(grid->ColCount(), 13);
        QCOMPARE(rowTexts(*grid, 1, 7),
                 (QStringList{"Cultivar A", "10", "8", "7", "25.0000", "9.2500", "10.0001"}));
        QCOMPARE(grid->Cells(0, 4), QStringLiteral("Cultivar D"));
        QCOMPARE(SheetLastRow, 5); // the sheet's own last row
    }

    void fiveAndThreeColumns()
    {
        loadFixture(QStringLiteral("three_columns.xls"));
        QCOMPARE(dialogs->errorTexts(), QStringList{missingS2InRow1});
        QCOMPARE(grid->ColCount(), 12);
        QCOMPARE(grid->RowCount(), 5);
        verifyImportingLook();

        dialogs->clear();
        loadFixture(QStringLiteral("five_columns.xls"));
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        verifyLoadedLook();
        QCOMPARE(grid->ColCount(), 14);
        QCOMPARE(grid->Cells(4, 1), QStringLiteral("25.0000")); // sheet column E overwritten by T1
        QCOMPARE(grid->Cells(13, 1), QString());

        // Three columns after five: the earlier S2 texts are gone, and the import fails as
        // the first one did.
        dialogs->clear();
        loadFixture(QStringLiteral("three_columns.xls"));
        QCOMPARE(dialogs->errorTexts(), QStringList{missingS2InRow1});
        QCOMPARE(grid->ColCount(), 12);
        QCOMPARE(rowTexts(*grid, 1, 13),
                 (QStringList{"Cultivar A", "10", "8", "", "", "", "", "", "", "", "", "", ""}));
    }

    void emptyCellInsideTheBlock()
    {
        loadFixture(QStringLiteral("empty_cell.xls"));
        QCOMPARE(
            dialogs->errorTexts(),
            QStringList{"'' is not a valid floating point value.\nCélula C2 da planilha \"Plan1\": a média "
                        "de S1 deve ser um número, e a célula está vazia."});
        QCOMPARE(rowTexts(*grid, 2, 4), (QStringList{"Cultivar B", "4.52", "", "3.6"}));
        QCOMPARE(grid->Cells(12, 1), QStringLiteral("6.0001")); // the row above is complete
        QCOMPARE(grid->Cells(4, 2), QString());
        QCOMPARE(grid->RowCount(), 4);
        verifyImportingLook();
    }

    void errorValueStopsTheFill()
    {
        grid->setCells(2, 2, QStringLiteral("anterior"));
        loadFixture(QStringLiteral("error_value.xls"));

        // The system's text ends in ')', after which the box adds no full stop.
        QCOMPARE(
            dialogs->errorTexts(),
            QStringList{"Could not convert variant of type (Error) into type (String)\nCélula C2 da "
                        "planilha \"Plan1\": contém um valor de erro (como #DIV/0! ou #N/D); a célula deve "
                        "conter um número ou um texto."});
        verifyImportingLook();
        QCOMPARE(rowTexts(*grid, 1, 4), (QStringList{"Cultivar A", "10", "8", "7"}));
        QCOMPARE(rowTexts(*grid, 2, 4), (QStringList{"Cultivar B", "4.52", "anterior", ""}));
        QCOMPARE(grid->Cells(0, 3), QString());
        QCOMPARE(grid->RowCount(), 3); // failing sheet row 2 -> 2 + 1
        QCOMPARE(grid->ColCount(), 4); // SheetLastColumn, before the + 9
        QCOMPARE(ImportRow, 2);
        QCOMPARE(ImportColumn, 3);
        QVERIFY(SheetBlock.array());                    // kept until the next import reads a block
        QVERIFY(!TExcelApplication::instanceRunning()); // the block was read: quit already asked
    }

    void oneCellBlockIsNotAnArray_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("one used cell") << "single_cell.xls";
    }

    void oneCellBlockIsNotAnArray()
    {
        QFETCH(QString, file);
        loadFixture(file);
        QCOMPARE(
            dialogs->errorTexts(),
            QStringList{"Invalid argument.\nA planilha \"Plan1\" tem uma só célula usada; cada população "
                        "ocupa uma linha, com o nome na coluna A e as médias de S0, S1 e S2 nas colunas B, "
                        "C e D."});
        QCOMPARE(SheetLastRow, 1);
        QCOMPARE(SheetLastColumn, 1);
        QCOMPARE(grid->ColCount(), 1);
        QCOMPARE(grid->RowCount(), 1);
        QCOMPARE(grid->Cells(0, 1), QString());
        QVERIFY(!SheetBlock.isEmpty());
        verifyImportingLook();
    }

    // Only the first worksheet is read; an empty one is said so before any block is read.
    void emptyFirstSheetIsExplained()
    {
        loadFixture(QStringLiteral("empty_first_sheet.xls"));
        QCOMPARE(dialogs->errorTexts(),
                 QStringList{"A primeira planilha da pasta (\"Vazia\") não contém valores, e só a primeira "
                             "planilha é lida."});
        QCOMPARE(grid->ColCount(), 1);
        QCOMPARE(grid->RowCount(), 1);
        QVERIFY(SheetBlock.isEmpty());
        verifyImportingLook();
    }

    // A formula the writer never calculated and that cannot be computed stops the import
    // when the block is read, naming the cell; the state is that of any failed read.
    void uncalculatedFormulaStopsTheImport()
    {
        loadFixture(QStringLiteral("four_columns.xls"));
        const QStringList before = rowTexts(*grid, 1);
        dialogs->clear();

        const QString path = formulaFixture(QStringLiteral("xlwt_refused.xls"));
        QVERIFY(!path.isEmpty());
        load(path);

        QCOMPARE(dialogs->errorTexts(),
                 QStringList{
                     "A fórmula em C2 da planilha \"Plan1\" não traz o resultado calculado; abra o arquivo "
                     "numa planilha (Excel, LibreOffice), salve-o e tente de novo."});
        QVERIFY(!dialogs->messageTexts().contains(successText));
        verifyImportingLook();
        QCOMPARE(SheetLastRow, 3);
        QCOMPARE(SheetLastColumn, 3);
        QCOMPARE(grid->ColCount(), 3);        // set before the block is read
        QCOMPARE(rowTexts(*grid, 1), before); // nothing was copied
        QCOMPARE(LoadedFileName, path);
        QVERIFY(ImportWorkbook->FullName().endsWith(QStringLiteral("xlwt_refused.xls")));
        QVERIFY(!ExcelApplication1.isConnected());
        QVERIFY(TExcelApplication::instanceRunning()); // not asked to quit
    }

    void smallerSecondWorkbookKeepsCellsBeyond()
    {
        loadFixture(QStringLiteral("four_columns.xls"));
        loadFixture(QStringLiteral("two_rows.xls"));
        QCOMPARE(dialogs->messageTexts(), (QStringList{successText, successText}));
        verifyLoadedLook();
        QCOMPARE(grid->RowCount(), 3);
        QCOMPARE(grid->ColCount(), 13);
        QCOMPARE(rowTexts(*grid, 1, 8),
                 (QStringList{"Linhagem X", "2.5", "2.1", "1.9", "6.5000", "2.4750", "2.5000", "-0.8000"}));
        QCOMPARE(grid->Cells(0, 2), QStringLiteral("Linhagem Y"));
        // Rows 3 and 4 are no longer shown but keep the first workbook's texts.
        QCOMPARE(rowTexts(*grid, 3, 4), (QStringList{"Cultivar C", "2.5", "2.1", "1.9"}));
        QCOMPARE(grid->Cells(6, 4), QStringLiteral("10.0001"));
        QVERIFY(ImportWorkbook->FullName().endsWith(QStringLiteral("two_rows.xls")));
    }

    void missingFileKeepsTheGrid()
    {
        loadFixture(QStringLiteral("four_columns.xls"));
        const QStringList before = rowTexts(*grid, 2);
        const QString panel = Form1->StatusBar1->panelText(0);
        const auto workbook = ImportWorkbook;
        dialogs->clear();

        const QString missing = QDir(QFileInfo(fixture(QStringLiteral("four_columns.xls"))).absolutePath())
                                    .filePath(QStringLiteral("nao_existe.xls"));
        load(missing);

        QCOMPARE(dialogs->errorTexts().size(), 1);
        QVERIFY2(!dialogs->errorTexts().front().contains(QStringLiteral("Could not convert")),
                 qPrintable(dialogs->errorTexts().front()));
        QVERIFY(!dialogs->messageTexts().contains(successText));
        verifyImportingLook();
        QVERIFY(Form1->BitBtn1->isEnabled()); // from the earlier success
        QCOMPARE(LoadedFileName, missing);
        QCOMPARE(Form1->StatusBar1->panelText(0), panel);
        QCOMPARE(rowTexts(*grid, 2), before);
        QCOMPARE(grid->RowCount(), 5);
        QCOMPARE(grid->ColCount(), 13);
        QCOMPARE(ImportWorkbook, workbook);
        QVERIFY(!ExcelApplication1.isConnected());
        QVERIFY(TExcelApplication::instanceRunning()); // not asked to quit

        // The next import attaches to that instance and imports the file chosen.
        dialogs->clear();
        loadFixture(QStringLiteral("two_rows.xls"));
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        QCOMPARE(grid->Cells(0, 1), QStringLiteral("Linhagem X"));
        verifyLoadedLook();
    }

    // varnel-estimate must print exactly the window's grid.
    void commandLineGridIsTheWindows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QChar>("separator");
        const QString example = QFINDTESTDATA("../../examples/ensaio_milho.xls");
        for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
            const QByteArray sep = QByteArray(1, char(separator.unicode()));
            QTest::newRow("example " + sep) << example << separator;
            QTest::newRow("number forms " + sep) << fixture(QStringLiteral("number_forms.xls")) << separator;
            QTest::newRow("formulas " + sep) << fixture(QStringLiteral("formula_means.xls")) << separator;
            QTest::newRow("formulas never calculated " + sep)
                << formulaFixture(QStringLiteral("jxl_means.xls")) << separator;
            QTest::newRow("five columns " + sep) << fixture(QStringLiteral("five_columns.xls")) << separator;
            // The same workbook in every format and from every writer.
            for (const char* name :
                 {"cultivars_libreoffice.xlsx", "cultivars_libreoffice.ods", "cultivars_gnumeric.xlsx",
                  "cultivars_gnumeric.ods", "cultivars_openpyxl.xlsx", "cultivars_xlsxwriter.xlsx",
                  "cultivars_comma.csv", "cultivars_semicolon.csv", "cultivars_tab_utf16.csv"})
                QTest::newRow(QByteArray(name) + ' ' + sep)
                    << QFINDTESTDATA(QStringLiteral("../sheet/fixtures/formats/") + QLatin1String(name))
                    << separator;
        }
    }

    void commandLineGridIsTheWindows()
    {
        QFETCH(QString, file);
        QFETCH(QChar, separator);
        QVERIFY(!file.isEmpty());
        varnel::DecimalSeparator::set(separator);
        load(file);
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        const varnel::CellStore cli = varnel::cli::estimateWorkbook(file, separator);
        QCOMPARE(cli.rowCount(), grid->RowCount());
        QCOMPARE(cli.colCount(), grid->ColCount());
        QVERIFY(grid->RowCount() > 2);
        for (int row = 0; row < grid->RowCount(); ++row)
            for (int col = 0; col < grid->ColCount(); ++col)
                QCOMPARE(cli.cell(col, row), grid->Cells(col, row));
    }

    // The example trial workbook, as a person sees it after loading it (a picture is saved
    // when VARNEL_TEST_SHOTS names a folder).
    void exampleWorkbookOnScreen()
    {
        load(QFINDTESTDATA("../../examples/ensaio_milho.xls"));
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        QCOMPARE(grid->RowCount(), 13);
        QCOMPARE(rowTexts(*grid, 1, 9), (QStringList{"BR 106", "6.84", "5.21", "4.47", "16.5200", "5.9575",
                                                     "6.8293", "-3.1743", "-46.4806"}));
        QCOMPARE(grid->Cells(0, 3), QStringLiteral("Piranão VD-2"));
        verifyLoadedLook();
        QTest::qWait(50);
        varnel::test::saveShot(Form1->grab().toImage(), QStringLiteral("import-example"));
    }

    // The run keeps the event loop waiting, so the window is painted at once when the gauge
    // takes the grid's place: before the workbook is read and before the gauge's first
    // frame, with nothing left of what the closed dialog covered.
    void windowIsPaintedWhenTheGaugeReplacesTheGrid()
    {
        struct Painting
        {
            bool importingLook;
            int progress;
            bool workbookRead;
        };
        struct Recorder : QObject
        {
            std::vector<Painting> paintings;
            TStringGrid* grid = nullptr;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    paintings.push_back({Form1->RarBar1->isVisible() && !grid->isVisible(),
                                         Form1->RarBar1->Progress(), SheetLastRow != 0});
                return false;
            }
        } recorder;
        recorder.grid = grid;
        QTest::qWait(20); // let the first show's paints go by
        Form1->centralWidget()->installEventFilter(&recorder);
        Form1->menuBar()->installEventFilter(&recorder);
        Form1->BitBtn2->installEventFilter(&recorder);

        loadFixture(QStringLiteral("four_columns.xls"));
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        // Client area, menu bar and button, painted before anything was read or computed.
        QVERIFY(recorder.paintings.size() >= 3);
        for (std::size_t i = 0; i < 3; ++i) {
            QVERIFY(recorder.paintings[i].importingLook);
            QCOMPARE(recorder.paintings[i].progress, 0);
            QVERIFY(!recorder.paintings[i].workbookRead);
        }
    }

    // A workbook that lacks columns the estimation uses, loaded after one that had them:
    // nothing of the first reaches a figure, the chart, the analysis or the export, and the
    // window refuses it exactly as the command-line tool does.
    void laterWorkbookNeverReusesEarlierNumbers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("sheetColumns");
        QTest::addColumn<QString>("detail"); // the message's second line; empty: not fixed here
        QTest::newRow("no S2 column")
            << "noS2" << 3
            << "Célula D1 da planilha \"Dados\": a média de S2 deve ser um número, e "
               "a célula está vazia.";
        QTest::newRow("names only")
            << "names" << 1
            << "Célula B1 da planilha \"Dados\": a média de S0 deve ser um número, e a "
               "célula está vazia.";
        QTest::newRow("text file named .xlsx") << "text" << 1 << "";
    }

    void laterWorkbookNeverReusesEarlierNumbers()
    {
        QFETCH(QString, kind);
        QFETCH(int, sheetColumns);
        QFETCH(QString, detail);
        QTemporaryDir dir;
        using varnel::report::OutputCell;
        const auto saveSheet = [&](const QString& name, int rows, int columns) {
            varnel::report::OutputSheet sheet;
            sheet.name = QStringLiteral("Dados");
            for (int i = 1; i <= rows; ++i) {
                std::vector<OutputCell> row{OutputCell::fromText(QStringLiteral("Pop %1").arg(i))};
                const double means[] = {10.0 + i, 8, 7};
                for (int c = 1; c < columns; ++c)
                    row.push_back(OutputCell::fromNumber(QString::number(means[c - 1]), means[c - 1]));
                sheet.rows.push_back(row);
            }
            const QString path = dir.filePath(name);
            varnel::report::saveWorkbook(path, varnel::report::OutputFormat::Xlsx, {sheet}, u'.');
            return path;
        };
        load(saveSheet(QStringLiteral("trinta.xlsx"), 30, 4));
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        QCOMPARE(grid->Cells(4, 30), QStringLiteral("55.0000")); // 40 + 8 + 7

        QString second;
        if (kind == u"text") {
            second = dir.filePath(QStringLiteral("nomes.xlsx"));
            QFile file(second);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Nova 1\nNova 2\nNova 3\n");
        } else {
            second = saveSheet(QStringLiteral("segunda.xlsx"), 12, sheetColumns);
        }
        dialogs->clear();
        load(second);

        const QStringList errors = dialogs->errorTexts();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().startsWith(QStringLiteral("'' is not a valid floating point value.\n")),
                 qPrintable(errors.front()));
        if (!detail.isEmpty())
            QCOMPARE(errors.front().section(u'\n', 1), detail);
        QString cliMessage;
        try {
            varnel::cli::estimateWorkbook(second, u'.');
        } catch (const varnel::Error& e) {
            cliMessage = e.message();
        }
        QCOMPARE(cliMessage, errors.front());
        verifyImportingLook();

        // The rows the new workbook covers hold its texts and nothing else in columns 1 to 12.
        QVERIFY(grid->RowCount() >= 4);
        for (int row = 1; row < grid->RowCount(); ++row)
            for (int col = sheetColumns; col <= 12; ++col)
                QVERIFY2(grid->Cells(col, row).isEmpty(),
                         qPrintable(QStringLiteral("%1,%2").arg(col).arg(row)));

        // Nothing is loaded now: the analysis and the export say so, and a chart built from
        // the grid finds no figure.
        dialogs->clear();
        Form1->Analisedetalhada1->trigger();
        Form1->ExportarparaExcel1->trigger();
        QCOMPARE(dialogs->messageTexts(),
                 (QStringList{"Nenhuma planilha carregada: use \"Carregar XLS\" antes de abrir a análise "
                              "detalhada.",
                              "Nenhuma planilha carregada: use \"Carregar XLS\" antes de exportar."}));
        QVERIFY(dialogs->saveRequests.empty());
        dialogs->clear();
        TForm2 chart(grid->store());
        chart.show();
        QCOMPARE(dialogs->errorTexts(), QStringList{"'' is not a valid floating point value."});
        QCOMPARE(BarSeries->Count(), 0);
    }

    // "Análise detalhada…" follows every load that goes through and closes on one that fails.
    void analysisFollowsTheGrid()
    {
        Form4 = new TForm4(grid->store());
        const auto names = [] {
            QStringList texts;
            for (int r = 0; r < Form4->Analise->rowCount(); ++r)
                texts << Form4->Analise->item(r, 0)->text();
            return texts;
        };
        loadFixture(QStringLiteral("four_columns.xls"));
        Form1->Analisedetalhada1->trigger();
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        QVERIFY(Form4->isVisible());
        QCOMPARE(Form4->windowTitle(), QStringLiteral("Análise detalhada — four_columns.xls"));
        QCOMPARE(names(), (QStringList{"Cultivar A", "Cultivar B", "Cultivar C", "Cultivar D"}));

        loadFixture(QStringLiteral("two_rows.xls"));
        QVERIFY(Form4->isVisible());
        QCOMPARE(Form4->windowTitle(), QStringLiteral("Análise detalhada — two_rows.xls"));
        QCOMPARE(names(), (QStringList{"Linhagem X", "Linhagem Y"}));

        dialogs->clear();
        loadFixture(QStringLiteral("zero_means.xls"));
        QCOMPARE(dialogs->errorTexts().size(), 1);
        QVERIFY(!Form4->isVisible());
        dialogs->clear();
        Form1->Analisedetalhada1->trigger();
        QVERIFY(!Form4->isVisible());
        QCOMPARE(dialogs->messageTexts().size(), 1);
        delete Form4;
        Form4 = nullptr;
    }

    void menuItemRunsTheImport()
    {
        dialogs->openFileAnswers.push_back(fixture(QStringLiteral("four_columns.xls")));
        Form1->CarregarXLS1->trigger();
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        QCOMPARE(grid->RowCount(), 5);
    }
};

QTEST_MAIN(ImportTest)
#include "tst_import.moc"
