// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with a field book: the menu "Caráter" and the choice of trait, the window
// "Análise de variância…", the other windows following the trait, the export, and a bad
// field book that loses nothing shown.
#include "fieldbook/LoadedFieldBook.h"
#include "forms/RarBar.h"
#include "forms/StatusBar.h"
#include "forms/StringGrid.h"
#include "forms/Unit1.h"
#include "forms/Unit1Import.h"
#include "forms/Unit2.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "core/NumberText.h"
#include "GuiTestBase.h"
#include "sheet/ExcelApplication.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using varnel::test::FakeDialogs;

namespace {

// VARNEL_EXAMPLES has to expand to a quoted literal, because it is joined to the file name at
// compile time.
const QString Example = QStringLiteral(VARNEL_EXAMPLES "/caderno_milho.csv");

// Separators are skipped, so the expected lists name the visible entries only and do not pin where
// the dividing lines stand.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* action : actions)
        if (!action->isSeparator())
            out << action->text();
    return out;
}

} // namespace

// Each test drives real windows through the global form pointers, with FakeDialogs answering the
// file dialog and recording the message boxes. init() builds a fresh set of windows on one shared
// grid store and cleanup() takes it down, so a test may leave any trait chosen or any load failed.
// Texts are compared as shown, which ties the expected values to the decimal point set in init().
class TestFieldBookWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeDialogs> dialogs;

    // The answer is queued before the click because the click runs the dialog and the whole import
    // before it returns. Callers can therefore check the result on the next line.
    void load(const QString& path)
    {
        dialogs->openFileAnswers.push_back(path);
        Form1->BitBtn2->click();
    }
    TForm1& session() { return *Form1; }
    // A workbook of `bytes` named `name` in `dir`.
    static QString writeBook(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A short write counts as a failure too. The helper returns a value, so it cannot use
        // QVERIFY and stops the run with qFatal instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        // The file is closed when this scope ends, so the bytes are written out before the caller
        // loads the path.
        return path;
    }
    // Cells takes the column first, then the row. The four columns are the population's name and
    // its S0, S1 and S2 means.
    QStringList gridRow(int row)
    {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << Form1->StringGrid1->Cells(c, row);
        return cells;
    }

private slots:
    void initTestCase() { varnel::test::installProgramFonts(); }

    void init()
    {
        // The separator comes before any window or load, since the expected texts such as "6.09"
        // are written with a point.
        varnel::DecimalSeparator::set(u'.');
        dialogs = std::make_unique<FakeDialogs>();
        // The import keeps its state at module level, outside the form, so a new TForm1 alone
        // would not clear what the previous test left.
        releaseImportState();
        Form1 = new TForm1;
        // Form2 and Form4 are built on the store of Form1's grid, so Form1 has to exist first.
        Form2 = new TForm2(Form1->StringGrid1->store());
        Form4 = new TForm4(Form1->StringGrid1->store());
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    void cleanup()
    {
        // The windows that use the grid's store go before Form1, whose grid supplies it. The
        // pointers are nulled because they are globals that outlive the test.
        delete Form4;
        Form4 = nullptr;
        delete Form2;
        Form2 = nullptr;
        delete Form1;
        Form1 = nullptr;
        // init() never creates Form5, so it must be null again once Form1 is gone. Otherwise a
        // later test's "Form5 &&" check would pass on a window already deleted.
        QVERIFY(!Form5); // the main window's own
        dialogs.reset();
        // An import that fails early can leave the application instance running. Connecting to it
        // and quitting keeps the next test from attaching to it.
        if (varnel::sheet::TExcelApplication::instanceRunning()) {
            varnel::sheet::TExcelApplication application;
            application.Connect();
            application.Quit();
        }
    }

    void meansWorkbookKeepsTheMenuBar()
    {
        QCOMPARE(texts(Form1->MainMenu1->actions()), (QStringList{"Arquivo", "Contato"}));
        QCOMPARE(texts(Form1->Arquivo1->actions()),
                 (QStringList{"Carregar XLS", "Plotar Gráfico", "Análise detalhada…", "Análise de variância…",
                              "Exportar para Excel", "Sair"}));
        // Nothing is loaded yet, so the command is disabled; any successful load enables it, even
        // one of means alone.
        QVERIFY(!session().AnaliseVariancia1->isEnabled());
        load(QFINDTESTDATA("fixtures/two_rows.xls"));
        QCOMPARE(dialogs->errorTexts(), QStringList());
        QCOMPARE(texts(Form1->MainMenu1->actions()), (QStringList{"Arquivo", "Contato"}));
        QVERIFY(session().AnaliseVariancia1->isEnabled());
        QVERIFY(!Form1->FieldBook1->isLoaded());

        // The analysis-of-variance window says what it needs.
        session().AnaliseVariancia1->trigger();
        // The pointer is tested first because the window is not among those init() builds.
        QVERIFY(Form5 && Form5->isVisible());
        QCOMPARE(Form5->windowTitle(), QStringLiteral("Análise de variância"));
        QVERIFY(Form5->lblCarater->text().startsWith(QStringLiteral("A análise de variância vem das parcelas")));
        QCOMPARE(Form5->Anova->rowCount(), 0);
        QVERIFY(!Form5->CopiarAnova1->isEnabled());
    }

    void fieldBookListsItsTraits()
    {
        load(Example);
        QCOMPARE(dialogs->errorTexts(), QStringList());
        QCOMPARE(dialogs->messageTexts(), QStringList{"CALCULOS REALIZADOS COM SUCESSO"});
        QCOMPARE(texts(Form1->MainMenu1->actions()), (QStringList{"Arquivo", "Caráter", "Contato"}));
        // These pointers are read again after a trait is triggered, so choosing a trait must keep
        // the same actions and move only the check mark.
        const QList<QAction*> traits = session().Carater1->actions();
        QCOMPARE(texts(traits), (QStringList{"Produtividade (t/ha)", "Altura (cm)"}));
        QVERIFY(traits[0]->isChecked() && !traits[1]->isChecked());
        QVERIFY(Form1->StringGrid1->isVisible());
        QVERIFY(!Form1->RarBar1->isVisible());
        QVERIFY(Form1->PlotarGrfico1->isEnabled());
        // One heading row and four populations.
        QCOMPARE(Form1->StringGrid1->RowCount(), 5);
        QCOMPARE(gridRow(0), (QStringList{"População", "S0", "S1", "S2"}));
        // Piranão VD-2's yields by hand: (6.16 + 6.29 + 5.82) / 3 and so on.
        QCOMPARE(gridRow(1), (QStringList{"Piranão VD-2", "6.09", "4.89333333333333", "4.33"}));
        // Column 4 is the sum of the three means: 6.09 + 4.8933 + 4.33 = 15.3133.
        QCOMPARE(Form1->StringGrid1->Cells(4, 1), QStringLiteral("15.3133"));

        // The other trait, estimated again with the gauge and its success box.
        dialogs->clear();
        bool gaugeShown = false;
        // The gauge is visible only during the run, so its state is caught while the success box
        // is up. By the time trigger() returns, the grid is back in its place.
        dialogs->onMessage = [&](const auto&) { gaugeShown = Form1->RarBar1->isVisible() && !Form1->StringGrid1->isVisible(); };
        traits[1]->trigger();
        QVERIFY(gaugeShown);
        QCOMPARE(dialogs->messageTexts(), QStringList{"CALCULOS REALIZADOS COM SUCESSO"});
        QVERIFY(traits[1]->isChecked() && !traits[0]->isChecked());
        QCOMPARE(gridRow(1), (QStringList{"Piranão VD-2", "168", "162", "155"}));
        QVERIFY(Form1->StringGrid1->isVisible());

        // A workbook of means afterwards: the menu bar is as it was.
        load(QFINDTESTDATA("fixtures/two_rows.xls"));
        QCOMPARE(texts(Form1->MainMenu1->actions()), (QStringList{"Arquivo", "Contato"}));
        QVERIFY(!Form1->FieldBook1->isLoaded());
    }

    void failedLoadLeavesNoFieldBookShown()
    {
        load(Example);
        // The window is opened and filled before the failing load, so that the checks below show
        // it being emptied and not merely never filled.
        session().AnaliseVariancia1->trigger();
        QVERIFY(Form5 && Form5->Anova->rowCount() > 0);
        QCOMPARE(dialogs->errorTexts(), QStringList());

        // Refused before any of its cells is read.
        load(QDir(QDir::tempPath()).filePath(QStringLiteral("varnel-no-such-workbook.xls")));
        // Only the number of errors is checked; the wording for a missing file is not fixed here.
        QCOMPARE(dialogs->errorTexts().size(), 1);
        QVERIFY(!Form1->FieldBook1->isLoaded());
        QCOMPARE(texts(Form1->MainMenu1->actions()), (QStringList{"Arquivo", "Contato"}));
        QCOMPARE(Form5->windowTitle(), QStringLiteral("Análise de variância"));
        QCOMPARE(Form5->Anova->rowCount(), 0);
        QVERIFY(!Form5->CopiarAnova1->isEnabled());
    }

    void otherWindowsFollowTheTrait()
    {
        load(Example);
        Form4->show();
        Form2->show();
        // The titles are polled with the event loop running, because they may be set only after
        // show() has returned.
        QTRY_VERIFY(Form4->windowTitle().endsWith(QStringLiteral("Caráter: Produtividade (t/ha)")));
        QTRY_VERIFY(Form2->windowTitle().endsWith(QStringLiteral("Caráter: Produtividade (t/ha)")));
        // The analysis takes the trial's error: QMR, r and df from the fit, not typed.
        QCOMPARE(Form4->edtRepeticoes->text(), QStringLiteral("3"));
        // Four populations in three generations make 12 treatments, and three blocks make 36
        // plots. The error df is (12 - 1) * (3 - 1) = 22.
        QCOMPARE(Form4->edtGL->text(), QStringLiteral("22"));
        QVERIFY(Form4->edtQMR->isReadOnly());
        QVERIFY(Form4->trialError());

        session().Carater1->actions()[1]->trigger();
        // No polling here: windows already open must carry the new trait when trigger() returns.
        QVERIFY(Form4->windowTitle().endsWith(QStringLiteral("Caráter: Altura (cm)")));
        QVERIFY(Form2->windowTitle().endsWith(QStringLiteral("Caráter: Altura (cm)")));
        QCOMPARE(Form4->edtGL->text(), QStringLiteral("21")); // one plot lost
        QCOMPARE(Form4->Analise->item(0, 0)->text(), QStringLiteral("Piranão VD-2"));
        // The population with the lost plot has its own, larger error of B.
        int seColumn = -1;
        // The column is found by its heading, so the test does not depend on its position.
        for (int c = 0; c < Form4->Analise->columnCount(); ++c)
            if (Form4->Analise->horizontalHeaderItem(c)->text() == QStringLiteral("EP(B)"))
                seColumn = c;
        // Column 0 holds the population's name and -1 means the heading was not found, so a valid
        // index is above zero.
        QVERIFY(seColumn > 0);
        // R 4.x, lm() on this trait's plots (one of Cateto SE's lost): EP(B) is the square root
        // of the variance that vcov() gives for the population's slope contrast, (-10, 2, 8) / 7
        // over its S0, S1 and S2 means: 3.1868 for a population with every plot, 3.2074 for
        // Cateto SE.
        QCOMPARE(Form4->Analise->item(0, seColumn)->text(), QStringLiteral("3.1868"));
        QCOMPARE(Form4->Analise->item(3, 0)->text(), QStringLiteral("Cateto SE"));
        // The lost plot is in S1, whose weight in the contrast is only 2/7, so the error grows
        // little, from 3.1868 to 3.2074.
        QCOMPARE(Form4->Analise->item(3, seColumn)->text(), QStringLiteral("3.2074"));

        // Hidden and shown again, the window keeps the trait in its title.
        Form4->hide();
        Form4->show();
        QTRY_VERIFY(Form4->windowTitle().endsWith(QStringLiteral("Caráter: Altura (cm)")));

        load(QFINDTESTDATA("fixtures/two_rows.xls"));
        QVERIFY(!Form4->windowTitle().contains(QStringLiteral("Caráter")));
        // Means alone carry no error estimate, so QMR can be typed again. It must also be blank,
        // or the earlier trial's error would be applied to the new populations.
        QVERIFY(!Form4->edtQMR->isReadOnly());
        QCOMPARE(Form4->edtQMR->text(), QString());
    }

    void anovaWindowShowsBothTablesAndCopiesThem()
    {
        load(Example);
        session().AnaliseVariancia1->trigger();
        QVERIFY(Form5 && Form5->isVisible());
        QCOMPARE(Form5->windowTitle(), QStringLiteral("Análise de variância – Produtividade (t/ha)"));
        QCOMPARE(Form5->Anova->rowCount(), 12); // ten terms, the mean and the CV
        QCOMPARE(Form5->Anova->item(3, 0)->text(), QStringLiteral("  Linear"));
        // One row for each population in each generation, 4 * 3.
        QCOMPARE(Form5->Medias->rowCount(), 12);
        // With Qt::ActionsContextMenu the right-click menu is made of the widget's own actions, so
        // both the action and the policy are needed.
        QVERIFY(Form5->tblAnova->actions().contains(Form5->CopiarAnova1));
        QVERIFY(Form5->tblMedias->actions().contains(Form5->CopiarMedias1));
        QCOMPARE(Form5->tblAnova->contextMenuPolicy(), Qt::ActionsContextMenu);

        Form5->CopiarAnova1->trigger();
        QStringList lines = QApplication::clipboard()->text().split(u'\n');
        QCOMPARE(lines[0], QStringLiteral("FV\tGL\tSQ\tQM\tF\tPr>F"));
        QVERIFY(lines[4].startsWith(QStringLiteral("  Linear\t1\t")));
        // The residual has no F or Pr>F, and the copy ends after QM instead of adding two empty
        // cells.
        QCOMPARE(lines[9].split(u'\t').size(), 4); // Resíduo: FV, GL, SQ, QM
        QVERIFY(lines[11].startsWith(QStringLiteral("Média geral\t5.0278")));

        session().Carater1->actions()[1]->trigger();
        QCOMPARE(Form5->windowTitle(), QStringLiteral("Análise de variância – Altura (cm)"));
        // The lost plot adds one row under the usual twelve, the note at index 12.
        QCOMPARE(Form5->Anova->rowCount(), 13);
        QCOMPARE(Form5->Anova->item(12, 0)->text(), QStringLiteral("Ajustada para 1 parcela perdida (de 36)."));
        Form5->CopiarMedias1->trigger();
        lines = QApplication::clipboard()->text().split(u'\n');
        QCOMPARE(lines[0], QStringLiteral("População\tGeração\tMédia\tEP\tParcelas"));
        // The means run population by population after the heading. Cateto SE is the fourth and S1
        // its second generation, so the line is 3 * 3 + 2 = 11.
        QCOMPARE(lines[11].split(u'\t').mid(0, 2), (QStringList{"Cateto SE", "S1"}));
        QCOMPARE(lines[11].split(u'\t').last(), QStringLiteral("2"));
    }

    // Pr>F worked by hand. Two blocks: S0 10 | 12, S1 8 | 9, S2 7 | 8; blocks' SQ
    // (25² + 29²)/3 - 54²/6 = 2.6667, generations' (22² + 17² + 15²)/2 - 486 = 13, total 16,
    // so QMR = 0.3333 / 2 = 1/6. Blocks' F = 16 on 1 and 2 df is a t² on 2 df, whose tails
    // hold 1 - 4 / sqrt(18) = 0.0572; generations' F = 39 on 2 and 2 df, where
    // P(F > f) = 1 / (1 + f) = 0.0250.
    void anovaWindowGivesPrF()
    {
        QTemporaryDir dir;
        const QString book = dir.filePath(QStringLiteral("duas.csv"));
        QFile file(book);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Populacao,Geracao,Bloco,Peso\nPira,S0,1,10\nPira,S0,2,12\nPira,S1,1,8\nPira,S1,2,9\n"
                   "Pira,S2,1,7\nPira,S2,2,8\n");
        // Closing writes out the buffered rows before the import opens the same file.
        file.close();
        load(book);
        QCOMPARE(dialogs->errorTexts(), QStringList());
        session().AnaliseVariancia1->trigger();
        QVERIFY(Form5 && Form5->isVisible());
        // A cell never set has no item, and item() then returns null; it is read as empty text.
        const auto row = [](int r) {
            QStringList cells;
            for (int c = 0; c < Form5->Anova->columnCount(); ++c)
                cells << (Form5->Anova->item(r, c) ? Form5->Anova->item(r, c)->text() : QString());
            return cells;
        };
        QCOMPARE(row(0), (QStringList{"Blocos", "1", "2.6667", "2.6667", "16.0000", "0.0572"}));
        QCOMPARE(row(2), (QStringList{"Gerações", "2", "13.0000", "6.5000", "39.0000", "0.0250"}));
    }

    void exportWritesEachTraitChosenFirst()
    {
        load(Example);
        // The second trait is chosen so that the export order differs from the book's own order.
        session().Carater1->actions()[1]->trigger();
        QStringList names;
        for (const auto& sheet : Form1->ExportedSheets())
            names << sheet.name;
        QCOMPARE(names, (QStringList{"Estimativas - Altura", "Análise - Altura", "ANOVA - Altura",
                                     "Estimativas - Produtividade", "Análise - Produtividade",
                                     "ANOVA - Produtividade"}));
        const auto sheets = Form1->ExportedSheets();
        std::vector<varnel::report::OutputCell> scratch;
        // The trait not on screen is exported with its own estimates: this is Piranão VD-2's S0
        // mean, as the grid shows it when that trait is chosen.
        QCOMPARE(sheets[3].row(1, scratch)[1].text, QStringLiteral("6.09"));
        // Row 0 is the heading, so row 9 is the residual and column 1 its GL: 22 less the lost
        // plot.
        QCOMPARE(sheets[2].row(9, scratch)[1].text, QStringLiteral("21"));
    }

    void badFieldBookLosesNothingShown()
    {
        load(Example);
        const QStringList shown = gridRow(2);
        QTemporaryDir dir;
        // The unknown generation is in the second column of the third line, heading included,
        // which is the B3 the message names.
        const QString bad = writeBook(dir, QStringLiteral("ruim.csv"), "Pop,Ger,Rep,Altura\nA,S0,1,10\nA,S5,1,9\n");
        dialogs->clear();
        load(bad);
        QCOMPARE(dialogs->errorTexts(),
                 QStringList{"Caderno de campo (arquivo \"ruim.csv\"), célula B3: geração \"S5\" desconhecida; "
                             "escreva S0, S1 ou S2, ou o coeficiente de endogamia F: 0, 0,5 ou 0,75."});
        // The old figures stay in the grid although the book no longer counts as loaded.
        QCOMPARE(gridRow(2), shown);
        // As after any failed load, nothing counts as loaded: no trait menu offers the earlier book.
        QVERIFY(!Form1->FieldBook1->isLoaded());
        QCOMPARE(texts(Form1->MainMenu1->actions()), (QStringList{"Arquivo", "Contato"}));
    }

    // A design tool's book numbers its treatments: refused, and nothing of it reaches the
    // grid, the estimation or the success box.
    void numberedTreatmentsNeverReachTheEstimation()
    {
        load(Example);
        const QStringList shown = gridRow(2);
        QTemporaryDir dir;
        QByteArray plots = "plots,block,trt,yield\n";
        for (int plot = 0; plot < 81; ++plot)
            plots += QStringLiteral("%1,%2,%3,5.5\n").arg(101 + plot).arg(plot / 27 + 1).arg(plot % 27 + 1).toUtf8();
        // Plots 101 to 181 fall into three blocks of 27 treatments. Plot index 27, for example,
        // gives "128,2,1,5.5".
        const QString design = writeBook(dir, QStringLiteral("design.csv"), plots);
        dialogs->clear();
        load(design);
        QCOMPARE(dialogs->errorTexts(),
                 QStringList{"Caderno de campo (arquivo \"design.csv\"): a coluna de tratamento \"trt\" traz números "
                             "(célula C2: 1); tratamentos numerados não dizem qual população e qual geração cada um é. "
                             "Escreva cada tratamento como população e geração (\"Pop8-S2\"), ou dê à planilha uma "
                             "coluna de população e uma de geração."});
        // The messages were cleared after the first load, so a success box found here could come
        // only from the refused book.
        QVERIFY(!dialogs->messageTexts().contains(QStringLiteral("CALCULOS REALIZADOS COM SUCESSO")));
        QCOMPARE(gridRow(2), shown);
        QVERIFY(Form1->LoadedWorkbook().isEmpty());
        QVERIFY(!Form1->FieldBook1->isLoaded());
    }

    // The columns left out are said once, in the status bar and beside the analysis of variance.
    void leftOutColumnsAreSaid()
    {
        QTemporaryDir dir;
        QByteArray plots = "Parcela;Pop;Ger;Bloco;Altura;Observações\n";
        // Two blocks, three generations and two populations make 12 plots. Parcela is numeric but
        // different in each plot: population B, S1, block 2 is 211. Observações has text only in
        // the S1 rows, so a column that is partly blank must still be reported as text.
        for (int b = 1; b <= 2; ++b)
            for (int g = 0; g <= 2; ++g)
                for (const char* p : {"A", "B"})
                    plots += QStringLiteral("%1;%2;S%3;%4;%5;%6\n")
                                 .arg(100 * b + 10 * g + (p[0] - 'A'))
                                 .arg(QLatin1String(p))
                                 .arg(g)
                                 .arg(b)
                                 .arg(10 - g + b)
                                 .arg(g == 1 ? QStringLiteral("falha de estande") : QString())
                                 .toUtf8();
        load(writeBook(dir, QStringLiteral("caderno.csv"), plots));
        QCOMPARE(dialogs->errorTexts(), QStringList());
        const QString notice =
            QStringLiteral("Colunas não analisadas: Parcela (identificação), Observações (texto).");
        // Only the end is compared, as the panel has other text before the notice; the whole panel
        // is printed on failure.
        QVERIFY2(Form1->StatusBar1->panelText(0).endsWith(notice), qPrintable(Form1->StatusBar1->panelText(0)));
        // Neither column left out may appear as a trait, although Parcela holds numbers.
        QCOMPARE(texts(session().Carater1->actions()), QStringList{"Altura"});
        session().AnaliseVariancia1->trigger();
        QCOMPARE(Form5->lblAviso->text(), notice);
    }
};

// The macro supplies main() with a QApplication, which widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFieldBookWindow)
#include "tst_fieldbook_window.moc"
