// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: layout and start-up state, menu and buttons, the credit timer, the
// estimates grid, the estimation's window side (gauge, success box, file panel) and the
// error box.
#include "core/Errors.h"
#include "core/NumberText.h"
#include "fieldbook/LoadedFieldBook.h"
#include "forms/FormatSettings.h"
#include "forms/RarBar.h"
#include "forms/StatusBar.h"
#include "forms/StringGrid.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/VarnelApplication.h"
#include "GuiTestBase.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

using varnel::test::FakeDialogs;
using varnel::ui::MessageIcon;

namespace {

// One row of input for the estimates, held as cell text and not as numbers, so that a test can
// also pass in words, empty cells or a decimal comma. The name goes to column 0 and the three
// means to columns 1 to 3.
struct Population
{
    QString name, s0, s1, s2;
};

// Fills the grid as a successful import leaves it: rows 1..n, 13 columns, grid hidden
// and the gauge shown in its place.
void fillLikeImport(TForm1& form, const QList<Population>& rows)
{
    TStringGrid& grid = *form.StringGrid1;
    for (int r = 0; r < rows.size(); ++r) {
        // Row 0 stays free for the headings, so population r lands in grid row r + 1. The grid
        // takes the column first and the row second.
        grid.setCells(0, r + 1, rows[r].name);
        grid.setCells(1, r + 1, rows[r].s0);
        grid.setCells(2, r + 1, rows[r].s1);
        grid.setCells(3, r + 1, rows[r].s2);
    }
    // The counts are raised only after the cells are written. That works because the grid keeps
    // text set beyond its counts. The extra row is the heading row: four populations give a
    // RowCount of 5.
    grid.setRowCount(int(rows.size()) + 1);
    grid.setColCount(13);
    form.RarBar1->show();
    grid.hide();
}

// The runs of spaces belong to the expected text, since the status panel is compared with it
// character by character.
const QString credit = QStringLiteral("      ..:: Varnel 1.0 2007 ::..     Orvaldi  ");

// An object whose event handling fails without a guard of its own.
class FailingReceiver : public QObject
{
protected:
    // Throws for QEvent::User alone and leaves other events to QObject, so the error appears only
    // when a test sends that event on purpose.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw varnel::Error(QStringLiteral("Falha sem guarda"));
        return QObject::event(event);
    }
};

} // namespace

// Drives a real main window while file dialogs and message boxes are replaced by a recording fake.
// The fixture is rebuilt around each test function and each data row, so a test may change the
// grid, the buttons or the global forms without restoring them. Most checks read the public
// members of the form directly, then look at what the fake recorded to see which boxes or dialogs
// were asked for.
class MainWindowTest : public QObject
{
    Q_OBJECT

private:
    // Records the boxes and file dialogs that the windows ask for. A new one is made for each
    // test, so checks on the number of messages start from zero.
    std::unique_ptr<FakeDialogs> dialogs;

private slots:
    // Settings that hold for the whole run. The fonts come first because the layout checks measure
    // text and compare font families.
    void initTestCase()
    {
        varnel::test::installProgramFonts();
        // Fixes the decimal mark whatever the system locale is. The estimates then read "4.52" as
        // a number, and the "4,52" row of failingRun is rejected.
        varnel::DecimalSeparator::set(u'.');
    }

    // Builds the fixture in a fixed order: the fake dialogs before any window, and Form1 before
    // Form2, which is constructed on the store of Form1's grid.
    void init()
    {
        dialogs = std::make_unique<FakeDialogs>();
        // This is a global, so a path set by an earlier test would otherwise still be there and
        // show up in the status panel.
        LoadedFileName.clear();
        Form1 = new TForm1;
        Form2 = new TForm2(Form1->StringGrid1->store());
        UEmail = new TUEmail;
        Form1->show();
        // Geometry, painting and key tests need a window that is really on the screen. If this
        // check fails, Qt Test skips the test function.
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    // Takes the fixture down in reverse order. Form2 must go before Form1 because it was built on
    // the store of Form1's grid.
    void cleanup()
    {
        delete UEmail;
        delete Form2;
        delete Form1;
        // The form pointers are globals, so they are cleared to leave no dangling pointer between
        // two tests.
        UEmail = nullptr;
        Form2 = nullptr;
        Form1 = nullptr;
        // Released last, so the fake dialogs outlive the windows that may use them.
        dialogs.reset();
    }

    void startUpLayout()
    {
        TForm1& f = *Form1;
        QCOMPARE(f.windowTitle(), QStringLiteral("..:: Varnel 1.0 2007 - Auxílio nos cálculos de endogamia"));
        QCOMPARE(f.centralWidget()->size(), QSize(724, 404));
        // The menu bar lies outside the 724 x 404 client area, so the control positions checked
        // below count from the top of the central widget and not from the top of the window.
        QVERIFY(f.menuBar()->geometry().bottom() < f.centralWidget()->geometry().top());
        QCOMPARE(f.StringGrid1->geometry(), QRect(0, 48, 721, 329));
        QCOMPARE(f.BitBtn2->geometry(), QRect(424, 0, 115, 41));
        QCOMPARE(f.BitBtn1->geometry(), QRect(544, 0, 115, 41));
        // The gauge spans x 326 to 384 and so lies across the grid's area; the two are shown in
        // turn, never side by side. Its height of 377 ends level with the grid, which starts at 48
        // and is 329 high.
        QCOMPARE(f.RarBar1->geometry(), QRect(326, 0, 59, 377));
        // 380 + 24 = 404, so the bar ends exactly at the bottom of the client area.
        QCOMPARE(f.StatusBar1->geometry(), QRect(0, 380, 724, 24));
        QCOMPARE(f.font().pixelSize(), 11);
        // "MS Sans Serif" and "Arial" are drawn with Liberation Sans, which has their metrics.
        QCOMPARE(QFontInfo(f.StringGrid1->font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(QFontInfo(f.RarBar1->Font()).family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(f.BitBtn2->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(f.BitBtn1->cursor().shape(), Qt::PointingHandCursor);
        // QRect::right() is left + width - 1, hence the last - 1 in both sums: the first panel
        // ends at x 447 and the second at x 721.
        QCOMPARE(f.StatusBar1->panelRect(0).right(), 450 - 2 - 1);
        QCOMPARE(f.StatusBar1->panelRect(1).right(), 724 - 2 - 1);
        QCOMPARE(toQColor(f.StatusBar1->Color()), QColor(192, 220, 192));
        // The grid's text sits inside the designed 64 x 24 cells.
        QVERIFY(QFontMetrics(f.StringGrid1->font()).height() <= 24);
        QVERIFY(QFontMetrics(f.BitBtn2->font()).horizontalAdvance(f.BitBtn2->text()) < 115);
    }

    void startUpState()
    {
        TForm1& f = *Form1;
        QCOMPARE(f.BitBtn2->text(), QStringLiteral("Carregar XLS"));
        QCOMPARE(f.BitBtn1->text(), QStringLiteral("Gráfico"));
        QVERIFY(f.BitBtn2->isEnabled());
        // Loading is the only button offered at the start; the chart button stays disabled, as do
        // its menu item and the two analysis items.
        QVERIFY(!f.BitBtn1->isEnabled());
        QVERIFY(f.StringGrid1->isVisible());
        // isHidden() reads the widget's own hidden flag, whereas isVisible() also depends on its
        // parents being shown.
        QVERIFY(f.RarBar1->isHidden());
        // An unloaded grid has one empty cell, not zero rows and columns. Tests that look at more
        // cells through the view must raise the counts first.
        QCOMPARE(f.StringGrid1->ColCount(), 1);
        QCOMPARE(f.StringGrid1->RowCount(), 1);
        QCOMPARE(f.StringGrid1->Cells(0, 0), QString());
        QCOMPARE(f.StatusBar1->panelCount(), 2);
        QCOMPARE(f.StatusBar1->panelText(0), QString());
        QCOMPARE(f.StatusBar1->panelText(1), QString());
        QCOMPARE(f.Timer1->interval(), 1000);
        QVERIFY(f.Timer1->isActive());
        // Qt separates the filters of a file dialog with two semicolons. The combined filter comes
        // first, ahead of the five that name a single format.
        QCOMPARE(f.OpenDialog1.split(QStringLiteral(";;")),
                 (QStringList{"Planilhas (*.xls *.xlsx *.xlsm *.ods *.csv)", "Arquivos do Excel (*.xls)",
                              "Pasta de trabalho do Excel (*.xlsx)",
                              "Pasta de trabalho do Excel habilitada para macro (*.xlsm)",
                              "Planilha OpenDocument (*.ods)", "Texto CSV (*.csv)"}));
        QCOMPARE(programTimeFormat().timeSeparator, QChar(u':'));
        QCOMPARE(programTimeFormat().shortTimeFormat, QStringLiteral("HH:MM"));

        const TRarBar& bar = *f.RarBar1;
        QCOMPARE(bar.ColorScheme(), rcLightGreen);
        QCOMPARE(bar.colors(), rarBarScheme(rcLightGreen).colors);
        QCOMPARE(bar.FontColor(), TColor(4755464));
        QCOMPARE(bar.Font().pixelSize(), 16);
        QVERIFY(bar.Font().bold());
        QCOMPARE(bar.Min(), 0);
        QCOMPARE(bar.Max(), 100);
        QCOMPARE(bar.Progress(), 0);
        QCOMPARE(bar.Y(), 5);
        // The gauge is 377 high, and taking the offset of 5 from both ends leaves 377 - 2 x 5 =
        // 367.
        QCOMPARE(bar.InnerHeight(), 367);
        QVERIFY(dialogs->messages.empty());
    }

    void menuStructure()
    {
        TForm1& f = *Form1;
        const QList<QAction*> top = f.MainMenu1->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->menu(), f.Arquivo1);
        QCOMPARE(top[0]->text(), QStringLiteral("Arquivo"));
        // The second entry of the menu bar is a plain action without a submenu, so clicking it
        // triggers the action at once.
        QCOMPARE(top[1], f.Sobre1);
        QCOMPARE(f.Sobre1->text(), QStringLiteral("Contato"));
        QVERIFY(!f.Sobre1->menu());

        QStringList captions;
        for (QAction* item : f.Arquivo1->actions())
            captions << item->text();
        // The order matters as well as the texts: the checks below tie each position to its action
        // member.
        QCOMPARE(captions, (QStringList{"Carregar XLS", "Plotar Gráfico", "Análise detalhada…",
                                        "Análise de variância…", "Exportar para Excel", "Sair"}));
        QCOMPARE(f.Arquivo1->actions()[0], f.CarregarXLS1);
        QCOMPARE(f.Arquivo1->actions()[1], f.PlotarGrfico1);
        QCOMPARE(f.Arquivo1->actions()[2], f.Analisedetalhada1);
        QCOMPARE(f.Arquivo1->actions()[3], f.AnaliseVariancia1);
        QCOMPARE(f.Arquivo1->actions()[4], f.ExportarparaExcel1);
        QCOMPARE(f.Arquivo1->actions()[5], f.Sair1);
        QVERIFY(f.CarregarXLS1->isEnabled());
        QVERIFY(!f.PlotarGrfico1->isEnabled());
        QVERIFY(!f.Analisedetalhada1->isEnabled());
        QVERIFY(!f.AnaliseVariancia1->isEnabled());
        // Two keys, shown beside their captions; no accelerator letter in any caption.
        QCOMPARE(f.CarregarXLS1->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(f.Sair1->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
        for (QAction* item : f.Arquivo1->actions()) {
            QVERIFY(!item->text().contains(u'&'));
            if (item != f.CarregarXLS1 && item != f.Sair1)
                QVERIFY(item->shortcut().isEmpty());
        }
    }

    void keysOpenTheDialogAndQuit()
    {
        // Qt delivers shortcuts to the active window only. Without this wait the key presses could
        // be dropped and the test would fail at random.
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTest::keyClick(Form1, Qt::Key_O, Qt::ControlModifier); // the dialog, answered with a cancel
        QCOMPARE(dialogs->openFileFilters, std::vector<QString>{Form1->OpenDialog1});
        QSignalSpy closed(Form1, &TForm1::closed);
        QTest::keyClick(Form1, Qt::Key_Q, Qt::ControlModifier);
        // The signal is sent while the key press is handled, so the count can be read without
        // running the event loop.
        QCOMPARE(closed.count(), 1);
        QVERIFY(!Form1->isVisible());
    }

    // Resting on a cell too narrow for its text shows the whole text; a heading adds what it
    // means.
    void cutCellsShowTheirTextOnHover()
    {
        TStringGrid& grid = *Form1->StringGrid1;
        // The counts are raised so that both rows and the columns used here exist in the model;
        // the last part of the test needs a model index and a cell rectangle.
        grid.setColCount(13);
        grid.setRowCount(2);
        const QString longName = QStringLiteral("Piranão VD-2 precoce");
        grid.setCells(0, 1, longName);
        grid.setCells(1, 1, QStringLiteral("6.84"));
        grid.setCells(1, 0, QStringLiteral("S0"));
        // A precondition for the rest: if the font made this name fit into the default column, a
        // missing tip would say nothing about cut text.
        QVERIFY(grid.fontMetrics().horizontalAdvance(longName) > grid.columnWidth(0)); // the case at hand
        QCOMPARE(grid.cellToolTip(0, 1), longName);
        // "6.84" fits into its column, so no tip is offered.
        QCOMPARE(grid.cellToolTip(1, 1), QString());
        QVERIFY(!grid.cellToolTip(1, 0).isEmpty()); // the heading explains itself
        QVERIFY(!grid.cellToolTip(1, 0).startsWith(u"S0"));
        // At 400 pixels the same name fits and its tip disappears, which shows that the answer
        // depends on the present column width and not on the text alone.
        grid.setColumnWidth(0, 400);
        QCOMPARE(grid.cellToolTip(0, 1), QString());

        // Through the view, as a pointer resting on the cell asks.
        grid.setColumnWidth(0, 64);
        // The model takes row then column, the reverse of setCells, so index(1, 0) is the cell
        // written as (0, 1).
        const QRect cell = grid.visualRect(grid.model()->index(1, 0));
        // Item views receive help events through their viewport. The local position picks the cell
        // and the global one places the tip on the screen.
        QHelpEvent help(QEvent::ToolTip, cell.center(), grid.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid.viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longName);
        // The tip is a window of its own, so it is put away here and does not linger into the next
        // test.
        QToolTip::hideText();
    }

    void creditTextAfterATick()
    {
        // init() has only just built the form and its timer needs 1000 ms, so the panel is still
        // empty here. The wait of up to 3000 ms below leaves room for a slow machine.
        QCOMPARE(Form1->StatusBar1->panelText(1), QString());
        QTRY_COMPARE_WITH_TIMEOUT(Form1->StatusBar1->panelText(1), credit, 3000);
        QCOMPARE(Form1->StatusBar1->panelText(0), QString());
    }

    // The menu items press the buttons, so the handlers run with the button as sender.
    void menuItemsPressTheButtons()
    {
        TForm1& f = *Form1;
        QSignalSpy loadClicks(f.BitBtn2, &QPushButton::clicked);
        f.CarregarXLS1->trigger();
        QCOMPARE(loadClicks.count(), 1);
        // Menu and button alike ask for a workbook; cancelling changes nothing.
        QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
        QCOMPARE(loadClicks.count(), 2);
        // One entry for each press: the first came through the menu item, the second from the
        // mouse. The fake's default answer is a cancel, so the grid stays in place.
        QCOMPARE(dialogs->openFileFilters, (std::vector<QString>{f.OpenDialog1, f.OpenDialog1}));
        QVERIFY(f.StringGrid1->isVisible());
        QVERIFY(f.RarBar1->isHidden());

        QSignalSpy chartClicks(f.BitBtn1, &QPushButton::clicked);
        f.PlotarGrfico1->trigger(); // disabled: nothing
        QCOMPARE(chartClicks.count(), 0);
        QVERIFY(!Form2->isVisible());

        // Both must be enabled by hand, since nothing was loaded. A disabled action ignores
        // trigger(), and a disabled button ignores the click that the menu item passes on to it.
        f.BitBtn1->setEnabled(true);
        f.PlotarGrfico1->setEnabled(true);
        f.PlotarGrfico1->trigger();
        QCOMPARE(chartClicks.count(), 1);
        QVERIFY(Form2->isVisible());
        // The chart window is modeless, so the main window must stay usable beside it.
        QVERIFY(!Form2->isModal());
        QVERIFY(f.isEnabled());

        // Pressing again only brings the same window forward.
        QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
        QCOMPARE(chartClicks.count(), 2);
        QVERIFY(Form2->isVisible());
        int chartWindows = 0;
        // Counts the chart windows among the top-level widgets, adding 1 for each successful cast.
        // A second TForm2 made by the second press would raise the sum to 2.
        for (QWidget* w : QApplication::topLevelWidgets())
            chartWindows += qobject_cast<TForm2*>(w) != nullptr;
        QCOMPARE(chartWindows, 1);
        QVERIFY(dialogs->messages.empty());
    }

    // Before a load there is nothing to export: a box says so, and the window stays as it was.
    void exportBeforeALoadSaysSo()
    {
        TForm1& f = *Form1;
        // Comparing pictures catches a visible change anywhere in the window, including ones that
        // have no check of their own.
        const QImage before = f.grab().toImage();
        f.ExportarparaExcel1->trigger();
        QCOMPARE(f.grab().toImage(), before);
        QCOMPARE(dialogs->messageTexts(),
                 QStringList{"Nenhuma planilha carregada: use \"Carregar XLS\" antes de exportar."});
        // No file name is asked for either: the check for a loaded workbook comes before the save
        // dialog.
        QVERIFY(dialogs->saveRequests.empty());
        QVERIFY(f.isVisible());
    }

    void contactWindowIsModal()
    {
        bool shownModal = false;
        // Queued before the window opens, because trigger() does not return while the modal window
        // runs its own event loop. The timer fires inside that loop, notes the state and rejects
        // the dialog; without the reject the test would hang. Capturing by reference holds because
        // shownModal outlives the call.
        QTimer::singleShot(0, UEmail, [&] {
            shownModal = UEmail->isVisible() && UEmail->isModal();
            UEmail->reject();
        });
        Form1->Sobre1->trigger(); // returns once the window is closed
        QVERIFY(shownModal);
        QVERIFY(!UEmail->isVisible());
    }

    void sairClosesTheWindow()
    {
        QSignalSpy closed(Form1, &TForm1::closed);
        Form1->Sair1->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!Form1->isVisible());
    }

    // The application ends its event loop when the main window closes, even with the chart
    // window still open.
    void closingTheMainWindowEndsTheProgram()
    {
        auto* app = qobject_cast<VarnelApplication*>(QCoreApplication::instance());
        QVERIFY(app);
        // Qt's own rule for quitting is switched off, so the end of the event loop has to come
        // from the main window named in setMainWindow().
        QVERIFY(!app->quitOnLastWindowClosed());
        app->setMainWindow(Form1);
        Form2->show();
        QVERIFY(Form2->isVisible());
        // Queued because the event loop is not running yet; a quit requested before exec() would
        // have no effect on it.
        QTimer::singleShot(0, Form1, [] { Form1->close(); });
        // Turns a hang into a failure: if closing does not end the loop, exec() returns 1 after
        // five seconds and the comparison with 0 fails.
        QTimer::singleShot(5000, app, [app] { app->exit(1); }); // never taken when all is well
        QCOMPARE(app->exec(), 0);
        QVERIFY(!Form1->isVisible());
        QVERIFY(!Form2->isVisible()); // both windows close
    }

    // Anything that escapes an event handler is shown in the error box and the program goes on.
    void applicationShowsEscapedErrors()
    {
        FailingReceiver receiver;
        QEvent event(QEvent::User);
        // sendEvent() delivers the event at once through the application object, so the exception
        // is caught and the box recorded before it returns. The false result means that the event
        // counts as not handled.
        QCOMPARE(QCoreApplication::sendEvent(&receiver, &event), false);
        // The thrown text has no full stop; the box adds one by the rule that errorBoxText covers.
        QCOMPARE(dialogs->errorTexts(), QStringList{"Falha sem guarda."});
        QCOMPARE(dialogs->messages[0].request.caption, varnel::ui::applicationTitle());
    }

    // Message boxes carry the program's name, whatever the program file is called.
    void boxesAreCaptionedWithTheProgramsName()
    {
        QCOMPARE(varnel::ui::applicationTitle(), QStringLiteral("Varnel"));
        // Without an explicit name Qt uses that of the executable, here the test program. The two
        // differing names show that the caption does not come from there.
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tst_mainwindow"));
        varnel::ui::showErrorBox(QStringLiteral("x"));
        QCOMPARE(dialogs->messages.back().request.caption, QStringLiteral("Varnel"));
        QCOMPARE(Form1->windowTitle(),
                 QStringLiteral("..:: Varnel 1.0 2007 - Auxílio nos cálculos de endogamia"));
        // Qt would append a display name to every window's caption on X11.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    }

    // Qt's own texts (file dialog, standard buttons) come in Brazilian Portuguese, also when
    // the system speaks another language.
    void qtTextsArePortuguese_data()
    {
        // Context and source text together form the lookup key, so each must match Qt's own string
        // exactly, including the & of a shortcut letter.
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("portuguese");
        QTest::newRow("file dialog folder")
            << QByteArray("QFileDialog") << QByteArray("Look in:") << QStringLiteral("Procurar em:");
        QTest::newRow("file dialog name")
            << QByteArray("QFileDialog") << QByteArray("File &name:") << QStringLiteral("&Nome do arquivo:");
        QTest::newRow("file dialog types") << QByteArray("QFileDialog") << QByteArray("Files of type:")
                                           << QStringLiteral("Arquivos do tipo:");
        QTest::newRow("cancel button")
            << QByteArray("QPlatformTheme") << QByteArray("Cancel") << QStringLiteral("Cancelar");
    }

    void qtTextsArePortuguese()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        QFETCH(QString, portuguese);
        // The first lookup uses the translations already installed by the application object that
        // main() created.
        QCOMPARE(QCoreApplication::translate(context.constData(), source.constData()), portuguese);

        // A default-constructed QLocale is a copy of the current default locale, so this keeps the
        // value to be restored.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        VarnelApplication* app = qobject_cast<VarnelApplication*>(qApp);
        QVERIFY(app);
        const bool installed = installQtTranslations(*app);
        // Restored before the result is checked: a failing QVERIFY returns from the function at
        // once and would leave the English locale to the tests that follow.
        QLocale::setDefault(before);
        QVERIFY(installed);
        QCOMPARE(QCoreApplication::translate(context.constData(), source.constData()), portuguese);
    }

    // The whole window, frame included, sits at the centre of the screen.
    void opensCentredOnTheScreen()
    {
        // The frame includes the title bar and borders, and the available geometry leaves out
        // space reserved by desktop panels.
        const QRect frame = Form1->frameGeometry();
        const QRect screen = Form1->screen()->availableGeometry();
        // One pixel of tolerance, because the centres are whole numbers and a difference between
        // odd and even sizes leaves half a pixel to round.
        QVERIFY2(qAbs(frame.center().x() - screen.center().x()) <= 1 &&
                     qAbs(frame.center().y() - screen.center().y()) <= 1,
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }

    void borderIsFixedButMaximisingKeepsPlaces()
    {
        TForm1& f = *Form1;
        const QSize designed = f.size();
        // The window manager is given a single size, so it offers no resize at all.
        QCOMPARE(f.minimumSize(), designed);
        QCOMPARE(f.maximumSize(), designed);
        // With the minimum equal to the maximum, Qt clamps the request back to the designed size.
        f.resize(designed + QSize(100, 80));
        QCOMPARE(f.size(), designed);

        f.showMaximized();
        // The window manager maximises in its own time, so the width is polled and not read once.
        QTRY_VERIFY(f.centralWidget()->width() > 724);
        QWidget* client = f.centralWidget();
        QCOMPARE(f.StringGrid1->geometry(), QRect(0, 48, 721, 329));
        QCOMPARE(f.BitBtn2->geometry(), QRect(424, 0, 115, 41));
        // Only the status bar follows the client area, keeping its height of 24 at the bottom
        // edge. For the designed height of 404 the formula gives y = 380, as at start-up.
        QCOMPARE(f.StatusBar1->geometry(), QRect(0, client->height() - 24, client->width(), 24));
        f.showNormal();
        QTRY_COMPARE(f.centralWidget()->size(), QSize(724, 404));
    }

    // The expected texts follow one rule: a full stop is added when the last character sorts after
    // '.'. Letters, digits and '/' do, so "code 5" becomes "code 5."; a comma, hyphen, space,
    // apostrophe, parenthesis or exclamation mark does not, and the text stays as it is. A final
    // '.' is not doubled, and an empty message stays empty.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Floating point division by zero"
                                << "Floating point division by zero.";
        QTest::newRow("apostrophe sorts below '.'") << "'x'"
                                                    << "'x'";
        QTest::newRow("slash sorts above '.'") << "a/"
                                               << "a/.";
        QTest::newRow("digit") << "code 5"
                               << "code 5.";
        QTest::newRow("full stop") << "done."
                                   << "done.";
        QTest::newRow("exclamation") << "stop!"
                                     << "stop!";
        QTest::newRow("parenthesis") << "(Error)"
                                     << "(Error)";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("hyphen") << "a-"
                                << "a-";
        QTest::newRow("space") << "a "
                               << "a ";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("accented letter") << "não"
                                         << "não.";
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QTEST(varnel::ui::errorBoxText(message), "shown");
    }

    // Follows one complete run from the filled grid to the redisplayed one: the state while the
    // success box is up, the repaints of the gauge, the final counters, sample results, and the
    // view after the grid returns.
    void successfulRun()
    {
        TForm1& f = *Form1;
        fillLikeImport(f, {{"Cultivar A", "10", "8", "7"},
                           {"Cultivar B", "4.52", "3.91", "3.60"},
                           {"Cultivar C", "2.5", "2.1", "1.9"},
                           {"Cultivar D", "10", "10", "10"}});
        // Leftover text in the heading row, to show that the run overwrites it.
        f.StringGrid1->setCells(0, 0, "old heading");
        LoadedFileName = QStringLiteral("/home/user/dados/ensaio.xls");
        f.StatusBar1->setPanelText(0, "previous");

        // While the box is up: the gauge is empty, the headings written, the panel unchanged.
        bool checkedDuringBox = false;
        // The callback runs while CalculateEstimates() is still waiting on its box, which makes
        // the order of the last steps visible: gauge back to 0 and headings written before the
        // box, file panel updated after it.
        dialogs->onMessage = [&](const varnel::ui::MessageRequest&) {
            QCOMPARE(f.RarBar1->Progress(), 0);
            QCOMPARE(f.StringGrid1->Cells(0, 0), QStringLiteral("População"));
            QCOMPARE(f.StatusBar1->panelText(0), QStringLiteral("previous"));
            QVERIFY(f.StringGrid1->isHidden());
            // Set last on purpose. A failing QCOMPARE returns from the lambda only, so the flag
            // stays false and the check after the run fails as well; it also fails if no box ever
            // came up.
            checkedDuringBox = true;
        };
        varnel::test::PaintCounter gaugePaints(f.RarBar1);
        // Watches the gauge from outside. An event filter sees a paint event before the widget
        // does, so it can note the progress value that is about to be drawn. Returning false lets
        // the painting go on.
        struct ProgressAtPaint : QObject
        {
            std::vector<int> values;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    values.push_back(static_cast<TRarBar*>(watched)->Progress());
                return false;
            }
        } pictures;
        f.RarBar1->installEventFilter(&pictures);
        f.CalculateEstimates();

        QVERIFY(checkedDuringBox);
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        const varnel::ui::MessageRequest& box = dialogs->messages[0].request;
        QCOMPARE(box.text, QStringLiteral("CALCULOS REALIZADOS COM SUCESSO"));
        QCOMPARE(box.icon, MessageIcon::None);
        QCOMPARE(box.caption, varnel::ui::applicationTitle());
        QCOMPARE(dialogs->messages[0].parent, nullptr); // centred on the screen
        QCOMPARE(f.StatusBar1->panelText(0),
                 QStringLiteral("Arquivo carregado :::>     /home/user/dados/ensaio.xls"));
        // One picture per pass (1..100) and one for the final 0, painted as they came.
        QCOMPARE(gaugePaints.count, 101);
        // Comparing the sequence and not just the number shows that no pass was skipped, merged
        // with another or drawn late.
        std::vector<int> expectedPictures;
        for (int pass = 1; pass <= 100; ++pass)
            expectedPictures.push_back(pass);
        expectedPictures.push_back(0);
        QCOMPARE(pictures.values, expectedPictures);
        // Both counters are globals left one past the last value used: rows 1 to 4 were computed,
        // which leaves 5, and passes 1 to 100, which leave 101.
        QCOMPARE(EstimationRow, 5);
        QCOMPARE(f.RarBar1->Progress(), 0);
        QCOMPARE(EstimationPass, 101);

        const QStringList headings{"População", "S0", "S1",  "S2",  "T1",   "T2", "u0",
                                   "B(a)",      "B%", "B/2", "B/4", "B 1%", "u+a"};
        for (int c = 0; c < 13; ++c)
            QCOMPARE(f.StringGrid1->Cells(c, 0), headings[c]);
        // Cultivar A has u0 = 10.0001 and B(a) = -4.0000, and their sum 6.0001 is what failingRun
        // expects in its last column. Cultivar D has three equal means, so its last column shows
        // 10.0001, the same figure as the u0 of Cultivar A.
        QCOMPARE(f.StringGrid1->Cells(6, 1), QStringLiteral("10.0001"));
        QCOMPARE(f.StringGrid1->Cells(8, 2), QStringLiteral("-27.1131"));
        QCOMPARE(f.StringGrid1->Cells(12, 4), QStringLiteral("10.0001"));

        // The import shows the grid again: the view catches up with everything at once.
        f.StringGrid1->show();
        f.RarBar1->hide();
        const QAbstractItemModel* model = f.StringGrid1->model();
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->columnCount(), 13);
        // The model index is row first, so this is the cell that the grid calls (7, 1), the B(a)
        // of Cultivar A.
        QCOMPARE(model->index(1, 7).data().toString(), QStringLiteral("-4.0000"));
        QCOMPARE(model->index(0, 11).data().toString(), QStringLiteral("B 1%"));
        // The headings explain themselves on hover; "B 1%" is no percentage, "B/2" is B% halved.
        QVERIFY(model->index(0, 11).data(Qt::ToolTipRole).toString().contains("não é uma porcentagem"));
        QVERIFY(model->index(0, 9).data(Qt::ToolTipRole).toString().startsWith("B% dividido por 2"));
        // The model gives explanations for headings only. Tips for cut text depend on the column
        // width and come from the grid's cellToolTip().
        QVERIFY(model->index(1, 7).data(Qt::ToolTipRole).isNull());
        varnel::test::saveShot(f.grab().toImage(), QStringLiteral("mainwindow-computed"));
    }

    // While loading, the gauge stands where the grid was and is painted on the window.
    void gaugeShowsInPlaceOfTheGrid()
    {
        TForm1& f = *Form1;
        fillLikeImport(f, {{"A", "10", "8", "7"}});
        f.RarBar1->setProgress(57);
        const QImage window = f.centralWidget()->grab().toImage();
        varnel::test::saveShot(window, QStringLiteral("mainwindow-loading"));
        // Two QImages are equal only if their formats agree as well, so the gauge's picture is
        // converted to that of the window grab.
        const QImage gauge = f.RarBar1->renderImage().convertToFormat(window.format());
        // geometry() is relative to the parent, so it can cut the gauge straight out of a picture
        // of the central widget.
        QCOMPARE(window.copy(f.RarBar1->geometry()), gauge);
        QCOMPARE(f.RarBar1->FillHeight(), 203); // 57 x 3.57 = 203.49
        QCOMPARE(f.RarBar1->Percent(), qint64(57));
    }

    // With the grid at its start-up size there is no population row to compute, yet the run goes
    // through to the headings, the box and the file panel.
    void emptyGridStillReportsSuccess()
    {
        TForm1& f = *Form1;
        LoadedFileName = QStringLiteral("/tmp/vazio.xls");
        f.CalculateEstimates();
        QCOMPARE(dialogs->messageTexts(), QStringList{"CALCULOS REALIZADOS COM SUCESSO"});
        // The grid still has one column here; the heading for column 12 is stored beyond the
        // counts and can be read back.
        QCOMPARE(f.StringGrid1->Cells(12, 0), QStringLiteral("u+a"));
        QCOMPARE(f.StatusBar1->panelText(0), QStringLiteral("Arquivo carregado :::>     /tmp/vazio.xls"));
    }

    void failingRun_data()
    {
        QTest::addColumn<QString>("s0");
        QTest::addColumn<QString>("s1");
        QTest::addColumn<QString>("s2");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("columnsWritten"); // of the failing row, from column 4
        QTest::newRow("word") << "Média"
                              << "3"
                              << "2"
                              << "'Média' is not a valid floating point value." << 0;
        // An empty cell is rejected like any other text that is no number; it does not count as
        // zero.
        QTest::newRow("empty S2") << "5"
                                  << "4"
                                  << ""
                                  << "'' is not a valid floating point value." << 0;
        QTest::newRow("other decimal mark") << "4,52"
                                            << "3"
                                            << "2"
                                            << "'4,52' is not a valid floating point value." << 0;
        // The means can be read, so T1, T2, u0 and B(a) are written to columns 4 to 7. The run
        // then stops at column 8, B%, which divides by u0: zero by zero is an invalid operation,
        // while the next row, with a slope other than zero, gives a division by zero.
        QTest::newRow("means 0 0 0") << "0"
                                     << "0"
                                     << "0"
                                     << "Invalid floating point operation." << 4;
        QTest::newRow("u0 zero, slope not") << "0"
                                            << "2"
                                            << "3"
                                            << "Floating point division by zero." << 4;
    }

    // The error ends the run: rows before are complete, the rest keep their former text,
    // no success box, the file panel unchanged; the error box comes from the handler's guard.
    void failingRun()
    {
        QFETCH(QString, s0);
        QFETCH(QString, s1);
        QFETCH(QString, s2);
        QFETCH(int, columnsWritten);
        TForm1& f = *Form1;
        fillLikeImport(f, {{"A", "10", "8", "7"}, {"B", s0, s1, s2}, {"C", "2.5", "2.1", "1.9"}});
        // Marks the result cells of the failing row and of the row after it, so that a cell the
        // run has written can be told from one it never reached.
        for (int c = 4; c <= 12; ++c) {
            f.StringGrid1->setCells(c, 2, "former");
            f.StringGrid1->setCells(c, 3, "former");
        }
        LoadedFileName = QStringLiteral("/tmp/novo.xls");
        f.StatusBar1->setPanelText(0, "Arquivo carregado :::>     /tmp/antigo.xls");

        // The guard catches the error and shows it in the box, as it does around the window's own
        // handlers. Called bare, the exception would leave the test function.
        varnel::ui::guarded([&] { f.CalculateEstimates(); });

        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QTEST(dialogs->messages[0].request.text, "error");
        QCOMPARE(dialogs->messages[0].request.icon, MessageIcon::Error);
        QCOMPARE(dialogs->messages[0].request.caption, varnel::ui::applicationTitle());
        QCOMPARE(f.StatusBar1->panelText(0), QStringLiteral("Arquivo carregado :::>     /tmp/antigo.xls"));
        QCOMPARE(f.StringGrid1->Cells(12, 1), QStringLiteral("6.0001"));
        for (int c = 4; c <= 12; ++c) {
            // Checks both directions at once. With columnsWritten = 4, columns 4 to 7 must have
            // changed and 8 to 12 must still read "former"; with 0, the whole range must be
            // untouched.
            QCOMPARE(f.StringGrid1->Cells(c, 2) == "former", c >= 4 + columnsWritten);
            QCOMPARE(f.StringGrid1->Cells(c, 3), QStringLiteral("former"));
        }
        // The headings are written after the passes, so a run that fails leaves the heading row
        // empty.
        QCOMPARE(f.StringGrid1->Cells(0, 0), QString());
        // The failure comes in the first pass, and nothing resets the state afterwards: the gauge
        // stays at 1, and the global counters still point at pass 1 and row 2, the failing
        // population.
        QCOMPARE(f.RarBar1->Progress(), 1);
        QCOMPARE(EstimationPass, 1);
        QCOMPARE(EstimationRow, 2);
    }

    void gridCellsAreSparseAndReadOnly()
    {
        TStringGrid& grid = *Form1->StringGrid1;
        const QAbstractItemModel* model = grid.model();
        // Text may be stored for a cell outside the counts. It does not enlarge the grid, and it
        // appears in the model once the counts reach it.
        grid.setCells(20, 30, "far"); // beyond the counts
        QCOMPARE(grid.Cells(20, 30), QStringLiteral("far"));
        QCOMPARE(model->rowCount(), 1);
        grid.setColCount(21);
        grid.setRowCount(31);
        QCOMPARE(model->rowCount(), 31);
        QCOMPARE(model->columnCount(), 21);
        QCOMPARE(model->index(30, 20).data().toString(), QStringLiteral("far"));
        // Shrinking the grid hides cells but does not erase them. Code that reuses the grid for a
        // smaller sheet must therefore clear old text itself.
        grid.setRowCount(2);
        grid.setRowCount(31);
        QCOMPARE(grid.Cells(20, 30), QStringLiteral("far")); // kept while out of range

        QVERIFY(!(model->flags(model->index(0, 0)) & Qt::ItemIsEditable));
        // The grid is read-only from the view's side: the model refuses setData(), and only
        // setCells() changes the text.
        QVERIFY(!grid.model()->setData(grid.model()->index(0, 0), "edited", Qt::EditRole));
        QCOMPARE(grid.Cells(0, 0), QString());
        QCOMPARE(grid.columnWidth(3), 64);
        QCOMPARE(grid.rowHeight(3), 24);
        QCOMPARE(grid.selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(!grid.horizontalHeader()->isVisible());
        QVERIFY(!grid.verticalHeader()->isVisible());
        // Fixed sections keep the user from dragging the column width, while setColumnWidth()
        // still works from code.
        QCOMPARE(grid.horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }

    // A hidden grid takes the import's row-by-row growth without touching its view.
    void hiddenGridRefreshesOnceWhenShown()
    {
        TStringGrid& grid = *Form1->StringGrid1;
        const QAbstractItemModel* model = grid.model();
        grid.hide();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Grows the grid one row at a time, with the count running one row ahead of the data, and
        // sets the exact size after the loop. Ten thousand rows would bring a flood of signals if
        // a hidden grid passed them on.
        for (int row = 1; row <= 10000; ++row) {
            grid.setCells(0, row, QString::number(row));
            grid.setRowCount(row + 2);
        }
        grid.setRowCount(10001);
        grid.setColCount(13);
        // Signal spies record at once, so zero here means that nothing was sent, not that it is
        // still queued.
        QCOMPARE(resets.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(model->rowCount(), 1); // the view still sees what it last showed

        grid.show();
        // A single reset stands for all the writes and count changes made while the grid was
        // hidden.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model->rowCount(), 10001);
        QCOMPARE(model->index(10000, 0).data().toString(), QStringLiteral("10000"));

        // Visible: each write notifies exactly.
        grid.setCells(0, 5, "five");
        QCOMPARE(changed.count(), 1);
        // Two rows are added by one call and reported as one insertion. The reset count stays at
        // 1, so a visible grid grows without a full refresh.
        grid.setRowCount(10003);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(resets.count(), 1);
    }
};

// The program's own application object, so its event-loop and error backstop are the ones tested.
int main(int argc, char* argv[])
{
    // Must exist before any widget or font is used. The tests also cast the global application
    // object to this type, which a plain QApplication would fail.
    VarnelApplication app(argc, argv);
    MainWindowTest test;
    // The result is nonzero when a test fails, and it becomes the exit code that a test runner
    // reads.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
