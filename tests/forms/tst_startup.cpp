// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the window program with arguments: "varnel WORKBOOK" loads the workbook as
// "Carregar XLS" does after its dialog, wrong arguments give the error box and change
// nothing, and --help / --version print without needing a display. The window has its icon
// with or without an icon theme.
#include "core/NumberText.h"
#include "forms/RarBar.h"
#include "forms/StartupArguments.h"
#include "forms/StatusBar.h"
#include "forms/StringGrid.h"
#include "forms/Unit1.h"
#include "forms/Unit1Import.h"
#include "forms/VarnelApplication.h"
#include "GuiTestBase.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using varnel::sheet::TExcelApplication;
using varnel::test::FakeDialogs;
using varnel::ui::StartupArguments;
using Action = StartupArguments::Action;

// The command-line table has a column of this enum, and test data columns and QFETCH store values
// through Qt's metatype system. The macro specialises a Qt template, so it has to stay at global
// scope, outside the unnamed namespace below and ahead of the first use.
Q_DECLARE_METATYPE(StartupArguments::Action)

namespace {

// Compared as a whole message, so a change in wording, case or spacing in the program has to be
// made here too.
const QString successText = QStringLiteral("CALCULOS REALIZADOS COM SUCESSO");

// Searches for a file known to exist and returns its folder, because QFINDTESTDATA gives an empty
// string for what it cannot find. Tests then build names in that folder, among them one that is
// missing on purpose. The path is absolute, so it still holds after a test changes the current
// directory.
QString fixturesDir()
{
    return QFileInfo(QFINDTESTDATA("fixtures/four_columns.xls")).absolutePath();
}

// What the window shows and holds after a load, as far as the user or the next step can tell.
struct Outcome
{
    QStringList messages;
    QStringList errors;
    bool gaugeVisible = false;
    bool gridVisible = false;
    bool chartButtonEnabled = false;
    bool chartMenuEnabled = false;
    int rowCount = 0;
    int colCount = 0;
    QStringList cells;
    QString filePanel;
    QString loadedFileName;
    bool workbookHeld = false;
    bool applicationLeftRunning = false;
    std::size_t fileDialogs = 0;

    // The defaulted comparison covers every member, so a new field joins the
    // dialog-against-argument check by itself. describe() does not follow along and needs the
    // field added by hand, or a mismatch in it would not show in the failure text.
    bool operator==(const Outcome&) const = default;
};

QString describe(const Outcome& o)
{
    // Each arg() call fills the lowest-numbered markers still left, so the calls must stay in the
    // order of the numbers: two strings for %1 and %2, then one value at a time, the pair %9 and
    // %10 together, and the cells last for %14.
    return QStringLiteral("messages=[%1] errors=[%2] gauge=%3 grid=%4 chart=%5/%6 rows=%7 cols=%8 "
                          "panel=%9 loaded=%10 workbook=%11 running=%12 dialogs=%13 cells=[%14]")
        .arg(o.messages.join(u'|'), o.errors.join(u'|'))
        .arg(o.gaugeVisible)
        .arg(o.gridVisible)
        .arg(o.chartButtonEnabled)
        .arg(o.chartMenuEnabled)
        .arg(o.rowCount)
        .arg(o.colCount)
        .arg(o.filePanel, o.loadedFileName)
        .arg(o.workbookHeld)
        .arg(o.applicationLeftRunning)
        .arg(o.fileDialogs)
        .arg(o.cells.join(u'|'));
}

// Called after each window is closed. Without it, an application left by one failed load would
// still be running for the next window, and the checks on instanceRunning() would report the
// earlier run's state.
void quitLeftoverApplication()
{
    // A failed import leaves the stand-in application running, as the real one would.
    if (TExcelApplication::instanceRunning()) {
        TExcelApplication application;
        application.Connect();
        application.Quit();
    }
}

} // namespace

// Each test works on a real main window, with FakeDialogs recording the boxes and supplying file
// names. openWindow() builds the pair from a reset global state, outcome() takes a snapshot of it,
// and closeWindow() takes it down again. Because the form and the import state are globals, only
// one window can exist at a time, and a test that wants two runs has to close the first before
// opening the second. The last window may be left open, since cleanup() closes it.
class StartupTest : public QObject
{
    Q_OBJECT

private:
    // Set only between openWindow() and closeWindow(); outcome() dereferences it without a check,
    // so it may be called only while a window is open.
    std::unique_ptr<FakeDialogs> dialogs;
    // Taken when the test object is built, before any test function can change the directory, so
    // that cleanup() has a fixed place to return to.
    QString startDirectory = QDir::currentPath();

    void openWindow()
    {
        // The fake dialogs are in place before the form exists, so no box can come up for real
        // while the form is built or shown.
        dialogs = std::make_unique<FakeDialogs>();
        // The import's state lives in globals that outlive the form. Dropping it and clearing the
        // counters and the file name gives each window the same start; otherwise a second run
        // could pass on what the first one left.
        releaseImportState();
        SheetLastRow = SheetLastColumn = ImportRow = ImportColumn = 0;
        LoadedFileName.clear();
        Form1 = new TForm1;
        Form1->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
    }

    // The form goes first, while the fake dialogs still stand. Form1 is then nulled because
    // cleanup() uses it to tell whether a window is left, and would otherwise delete it a second
    // time. The import globals are left alone here; the next openWindow() resets them.
    void closeWindow()
    {
        delete Form1;
        Form1 = nullptr;
        dialogs.reset();
        quitLeftoverApplication();
    }

    Outcome outcome() const
    {
        Outcome o;
        o.messages = dialogs->messageTexts();
        o.errors = dialogs->errorTexts();
        // isVisible() is true only if the parents are visible too, so the form has to be shown for
        // these two values to mean anything.
        o.gaugeVisible = Form1->RarBar1->isVisible();
        o.gridVisible = Form1->StringGrid1->isVisible();
        o.chartButtonEnabled = Form1->BitBtn1->isEnabled();
        o.chartMenuEnabled = Form1->PlotarGrfico1->isEnabled();
        o.rowCount = Form1->StringGrid1->RowCount();
        o.colCount = Form1->StringGrid1->ColCount();
        // A fixed block of 8 rows by 14 columns, whatever the grid's counts say, so the lists of
        // two runs line up entry by entry. It is filled row by row: column 2 of row 1 is entry 1 *
        // 14 + 2 = 16.
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 14; ++col)
                o.cells << Form1->StringGrid1->Cells(col, row);
        o.filePanel = Form1->StatusBar1->panelText(0);
        o.loadedFileName = LoadedFileName;
        // Only whether a workbook is held is kept, since two separate runs each open their own.
        o.workbookHeld = bool(ImportWorkbook);
        o.applicationLeftRunning = TExcelApplication::instanceRunning();
        o.fileDialogs = dialogs->openFileFilters.size();
        return o;
    }

    // The look after a successful load. A failed one is expected to differ in the first two
    // points: the gauge stays up and the grid stays hidden.
    void verifyLoadedLook()
    {
        QVERIFY(!Form1->RarBar1->isVisible());
        QVERIFY(Form1->StringGrid1->isVisible());
        QVERIFY(Form1->BitBtn1->isEnabled());
        QVERIFY(Form1->PlotarGrfico1->isEnabled());
    }

private slots:
    void initTestCase() { varnel::test::installProgramFonts(); }

    // Runs before every data row, so the tests do not depend on the system's locale or on a
    // separator set by an earlier one.
    void init() { varnel::DecimalSeparator::set(u'.'); }

    void cleanup()
    {
        // cleanup() also runs after a failed check, where the test has returned early with its
        // window open. Tests that never open one leave Form1 null and skip this.
        if (Form1)
            closeWindow();
        QDir::setCurrent(startDirectory);
    }

    // The icon theme's own where it holds the icon; the program's built-in one where no
    // theme can be found at all, as on a system without hicolor-icon-theme.
    void windowHasItsIcon_data()
    {
        QTest::addColumn<bool>("themeHoldsIt");
        QTest::addColumn<bool>("themeIconShown");
        QTest::newRow("no icon theme") << false << false;
        QTest::newRow("a theme that holds the icon") << true << true;
    }

    void windowHasItsIcon()
    {
        QFETCH(bool, themeHoldsIt);
        QFETCH(bool, themeIconShown);
        // One name serves for the theme lookup, for the picture's file name in the made-up theme
        // and for applicationIcon(); the three must agree for the theme row to find its icon.
        const QString id = QStringLiteral("io.github.varnel.varnel");
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        if (themeHoldsIt) {
            // A theme of one folder of 48-pixel icons, the icon a plain red square.
            QVERIFY(QDir(themes.path()).mkpath(QStringLiteral("hicolor/48x48/apps")));
            QFile index(themes.filePath(QStringLiteral("hicolor/index.theme")));
            QVERIFY(index.open(QIODevice::WriteOnly));
            // The theme lookup goes by this index: a folder not listed under Directories, with a
            // section giving its size, is not searched, and the red square would not be found.
            index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\n"
                        "Type=Fixed\n");
            index.close();
            QImage red(48, 48, QImage::Format_ARGB32);
            red.fill(Qt::red);
            QVERIFY(red.save(themes.filePath(QStringLiteral("hicolor/48x48/apps/%1.png").arg(id))));
        }
        const QStringList searchPaths = QIcon::themeSearchPaths();
        const QStringList fallbackPaths = QIcon::fallbackSearchPaths();
        const QString themeName = QIcon::themeName();
        // A theme's icon is looked up again whenever the theme changes: restored at the end.
        const auto restore = qScopeGuard([&] {
            QGuiApplication::setWindowIcon(QIcon());
            QIcon::setThemeSearchPaths(searchPaths);
            QIcon::setFallbackSearchPaths(fallbackPaths);
            QIcon::setThemeName(themeName);
        });
        QIcon::setThemeSearchPaths({themes.path()});
        // With the fallback paths empty too, an icon installed on the test machine cannot slip in
        // and decide the result.
        QIcon::setFallbackSearchPaths({});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        // Checks the set-up itself, so that a badly written theme is told apart from a wrong
        // choice of icon.
        QCOMPARE(QIcon::hasThemeIcon(id), themeHoldsIt);

        QGuiApplication::setWindowIcon(applicationIcon(id));
        openWindow();
        // A window without an icon of its own returns the application's, which is why the
        // application icon is set before the window is opened.
        const QIcon icon = Form1->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(48, 48));
        // At (40, 10): the red square, or the built-in icon's green ground (#3f9d5e to
        // #236b3d), clear of its shapes; its rounded corner leaves (0, 0) clear.
        const QColor inside = image.pixelColor(40, 10);
        if (themeIconShown) {
            QCOMPARE(inside, QColor(Qt::red));
        } else {
            // Both ends of the ground colour pass: #3f9d5e is (63, 157, 94), with green ahead by
            // 94 and 63, and #236b3d is (35, 107, 61), ahead by 72 and 46. The red square has no
            // green and fails.
            QVERIFY2(inside.green() > inside.red() + 60 && inside.green() > inside.blue() + 30 && inside.alpha() == 255,
                     qPrintable(inside.name(QColor::HexArgb)));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
            // Every size a desktop asks for is drawn, not scaled from another.
            QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
            QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
        }
    }

    void parsesTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("workbook");
        QTest::addColumn<QString>("error");

        // Relative names are expected to come back absolute against this directory, so the rows
        // are built from it and not from a fixed path.
        const QString cwd = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << Action::Run << QString() << QString();
        QTest::newRow("absolute path") << QStringList{"/dados/ensaio.xls"} << Action::Run
                                       << QStringLiteral("/dados/ensaio.xls") << QString();
        QTest::newRow("relative path") << QStringList{"ensaio milho.xls"} << Action::Run
                                       << cwd + QStringLiteral("/ensaio milho.xls") << QString();
        QTest::newRow("dot segments") << QStringList{"/dados/./lotes/../ensaio.ods"} << Action::Run
                                      << QStringLiteral("/dados/ensaio.ods") << QString();
        QTest::newRow("dash alone is a file")
            << QStringList{"-"} << Action::Run << cwd + QStringLiteral("/-") << QString();
        QTest::newRow("after --") << QStringList{"--", "-lote.xls"} << Action::Run
                                  << cwd + QStringLiteral("/-lote.xls") << QString();
        QTest::newRow("--help after -- is a file")
            << QStringList{"--", "--help"} << Action::Run << cwd + QStringLiteral("/--help") << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Action::Help << QString() << QString();
        QTest::newRow("-h") << QStringList{"-h"} << Action::Help << QString() << QString();
        QTest::newRow("-?") << QStringList{"-?"} << Action::Help << QString() << QString();
        QTest::newRow("--version") << QStringList{"--version"} << Action::Version << QString() << QString();
        QTest::newRow("-v") << QStringList{"-v"} << Action::Version << QString() << QString();
        // Help is expected to win wherever it stands: here it comes after --version, and in the
        // next row after an unknown option and two workbooks, which would each give an error
        // without it.
        QTest::newRow("help wins over version")
            << QStringList{"--version", "--help"} << Action::Help << QString() << QString();
        QTest::newRow("help wins over a wrong option")
            << QStringList{"--csv", "a.xls", "b.xls", "-h"} << Action::Help << QString() << QString();
        QTest::newRow("unknown long option") << QStringList{"--csv", "a.xls"} << Action::Run << QString()
                                             << QStringLiteral("Opção desconhecida: \"--csv\"");
        QTest::newRow("unknown short option")
            << QStringList{"-x"} << Action::Run << QString() << QStringLiteral("Opção desconhecida: \"-x\"");
        // Rows with an error expect an empty workbook, so neither of the two names may be picked
        // as the one to load.
        QTest::newRow("two workbooks")
            << QStringList{"a.xls", "b.xls"} << Action::Run << QString()
            << QStringLiteral("Só um arquivo pode ser carregado de cada vez (foram dados 2)");
        QTest::newRow("empty name") << QStringList{""} << Action::Run << QString()
                                    << QStringLiteral("Nome de arquivo vazio");
    }

    void parsesTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, action);
        QFETCH(QString, workbook);
        QFETCH(QString, error);
        // The parser takes the whole argument list with the program's name first, so the rows
        // leave the name out and it is added here.
        arguments.prepend(QStringLiteral("varnel"));
        const StartupArguments parsed = varnel::ui::parseStartupArguments(arguments);
        QCOMPARE(parsed.action, action);
        QCOMPARE(parsed.workbook, workbook);
        QCOMPARE(parsed.error, error);
    }

    // The file argument takes the place of the dialog's answer and nothing else: every
    // outcome, good or bad, is the one the dialog route gives for the same file.
    void workbookArgumentLoadsAsTheDialogWould_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("four columns") << QStringLiteral("four_columns.xls") << false << true;
        QTest::newRow("relative name") << QStringLiteral("four_columns.xls") << true << true;
        QTest::newRow("no S2 column: the estimation fails")
            << QStringLiteral("three_columns.xls") << false << false;
        QTest::newRow("error value: the fill fails") << QStringLiteral("error_value.xls") << false << false;
        QTest::newRow("missing file") << QStringLiteral("nao_existe.xls") << false << false;
    }

    void workbookArgumentLoadsAsTheDialogWould()
    {
        QFETCH(QString, file);
        QFETCH(bool, relative);
        QFETCH(bool, succeeds);
        const QString path = QDir(fixturesDir()).filePath(file);

        openWindow();
        dialogs->openFileAnswers.push_back(path);
        Form1->BitBtn2->click();
        // Taken before closeWindow(), which destroys both the form and the dialog record that the
        // snapshot is read from.
        const Outcome byDialog = outcome();
        closeWindow();

        openWindow();
        // The relative row passes the bare file name, which resolves to the fixture only from this
        // directory. The loaded name is later compared with the full path, so the name must have
        // been made absolute on the way.
        if (relative)
            QDir::setCurrent(fixturesDir());
        const StartupArguments parsed =
            varnel::ui::parseStartupArguments({QStringLiteral("varnel"), relative ? file : path});
        varnel::ui::applyStartupArguments(*Form1, parsed);
        Outcome byArgument = outcome();

        QCOMPARE(byDialog.fileDialogs, std::size_t(1));
        QCOMPARE(byArgument.fileDialogs, std::size_t(0)); // no dialog when the file is given
        // The dialog count is the one difference the two routes should have. It has been checked
        // on its own above and is now levelled, so that the comparison covers all the rest.
        byArgument.fileDialogs = byDialog.fileDialogs;
        QVERIFY2(byArgument == byDialog, qPrintable(QStringLiteral("\nargument: %1\ndialog:   %2")
                                                        .arg(describe(byArgument), describe(byDialog))));

        // And what that outcome is, from the import's own rules.
        QCOMPARE(byArgument.loadedFileName, path);
        if (succeeds) {
            QCOMPARE(byArgument.messages, QStringList{successText});
            QCOMPARE(byArgument.errors, QStringList());
            verifyLoadedLook();
            QCOMPARE(byArgument.filePanel, QStringLiteral("Arquivo carregado :::>     ") + path);
            QCOMPARE(Form1->StringGrid1->Cells(0, 1), QStringLiteral("Cultivar A"));
        } else {
            // A failed load gives exactly one error and stops with the window as it was during the
            // import, gauge shown and grid hidden. Both failing rows and the missing file are held
            // to this.
            QCOMPARE(byArgument.errors.size(), 1);
            QVERIFY(!byArgument.messages.contains(successText));
            QVERIFY(byArgument.gaugeVisible);
            QVERIFY(!byArgument.gridVisible);
        }
    }

    // A wrong start shows its error box and leaves a window that loads the next workbook.
    void windowStaysUsableAfterAWrongStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error"); // empty: the import's own message, whatever it is
        QTest::addColumn<bool>("importTried");
        QTest::newRow("unknown option")
            << QStringList{"--abrir", "a.xls"} << QStringLiteral("Opção desconhecida: \"--abrir\"") << false;
        QTest::newRow("two workbooks")
            << QStringList{"a.xls", "b.xls"}
            << QStringLiteral("Só um arquivo pode ser carregado de cada vez (foram dados 2)") << false;
        // The box text ends in a full stop that the parsed error does not have. The other two
        // texts, ending in a quotation mark and a bracket, are expected in the box unchanged.
        QTest::newRow("empty name") << QStringList{""} << QStringLiteral("Nome de arquivo vazio.") << false;
        QTest::newRow("missing file")
            << QStringList{QDir(fixturesDir()).filePath(QStringLiteral("nao_existe.xls"))} << QString()
            << true;
    }

    void windowStaysUsableAfterAWrongStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(bool, importTried);
        openWindow();
        // A marker that no row loads, set after openWindow() because that clears the name. If it
        // is still there at the end, the wrong start did not reach the loaded file name.
        LoadedFileName = QStringLiteral("/dados/anterior.xls");
        arguments.prepend(QStringLiteral("varnel"));
        varnel::ui::applyStartupArguments(*Form1, varnel::ui::parseStartupArguments(arguments));

        QCOMPARE(dialogs->errorTexts().size(), 1);
        if (!error.isEmpty())
            QCOMPARE(dialogs->errorTexts().front(), error);
        // The record counts boxes of every kind, so one entry here together with one error text
        // above means that the error box was the only box shown.
        QCOMPARE(dialogs->messages.size(), std::size_t(1));
        QVERIFY(dialogs->openFileFilters.empty());
        QVERIFY(!Form1->BitBtn1->isEnabled());
        // The missing file gets as far as the import, which changes the gauge, the grid and the
        // file name, so these checks hold only for arguments refused beforehand.
        if (!importTried) {
            // Nothing was touched: the window is as it started.
            QVERIFY(!Form1->RarBar1->isVisible());
            QVERIFY(Form1->StringGrid1->isVisible());
            QCOMPARE(LoadedFileName, QStringLiteral("/dados/anterior.xls"));
            QVERIFY(!TExcelApplication::instanceRunning());
        }

        // Empties the record of the wrong start, so the comparison below sees only the messages of
        // the second load.
        dialogs->clear();
        dialogs->openFileAnswers.push_back(QDir(fixturesDir()).filePath(QStringLiteral("four_columns.xls")));
        Form1->BitBtn2->click();
        QCOMPARE(dialogs->messageTexts(), QStringList{successText});
        verifyLoadedLook();
        QCOMPARE(Form1->StringGrid1->RowCount(), 5);
    }

    void noArgumentChangesNothing()
    {
        openWindow();
        varnel::ui::applyStartupArguments(*Form1,
                                          varnel::ui::parseStartupArguments({QStringLiteral("varnel")}));
        QVERIFY(dialogs->messages.empty());
        QVERIFY(dialogs->openFileFilters.empty());
        QVERIFY(!Form1->RarBar1->isVisible());
        QVERIFY(Form1->StringGrid1->isVisible());
        // A fresh grid has one row; the four-column fixture brings it to five, so any load would
        // show here.
        QCOMPARE(Form1->StringGrid1->RowCount(), 1);
        QCOMPARE(LoadedFileName, QString());
        QVERIFY(!TExcelApplication::instanceRunning());
    }

    // The program itself: help and version print and exit 0, with no display to open.
    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("version");
        QTest::newRow("--help") << QStringList{"--help"} << false;
        QTest::newRow("-h") << QStringList{"-h"} << false;
        QTest::newRow("help beside a workbook") << QStringList{"ensaio.xls", "--help"} << false;
        QTest::newRow("--version") << QStringList{"--version"} << true;
        QTest::newRow("-v") << QStringList{"-v"} << true;
        // The style option and its value belong to Qt. They must not be taken for an unknown
        // option and a workbook name.
        QTest::newRow("after a Qt option") << QStringList{"-style", "fusion", "--version"} << true;
    }

    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, version);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // With both display variables removed, the xcb platform has nothing to connect to, and a
        // program that created its GUI application first would abort. A normal exit with code 0
        // therefore shows that the text was printed before that point.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // would fail to open
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VARNEL_PATH), arguments);
        QVERIFY(process.waitForFinished(30000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Requiring an empty error stream also catches a complaint from Qt's platform start-up,
        // even if the right text was printed.
        QCOMPARE(err, QString());
        if (version) {
            QCOMPARE(out, QStringLiteral("varnel " PROJECT_VERSION_TEXT "\n"));
            // The comparison above takes its version from the build and would accept whatever the
            // build supplies. This fixes the form as well: 1.0 and a number, as in "varnel
            // 1.0.12", and a single line.
            QVERIFY2(QRegularExpression(QStringLiteral("^varnel 1\\.0\\.\\d+\\n$")).match(out).hasMatch(),
                     qPrintable(out));
        } else {
            QVERIFY2(out.startsWith(QStringLiteral("Usage: varnel [OPTION] [WORKBOOK]\n")), qPrintable(out));
            for (const char* option : {"--help", "--version"})
                QVERIFY2(out.contains(QLatin1String(option)), option);
        }
    }
};

// Creates the QApplication that the windows need and runs the private slots as tests. The moc
// output is included after it because the Q_OBJECT class is defined in this source and not in a
// header.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
