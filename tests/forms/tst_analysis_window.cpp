/*
 * Opens TForm4 over small made-up grids and checks what a user would see: the figures, the marks
 * on bad input, the sort order, the plot, the copied text and the names column. A test builds its
 * grid with gridWith, shows the window on it, then reads the window's model by population name and
 * heading, so that neither row nor column positions are fixed here. The decimal separator is
 * shared by the whole program: it is set to a comma before a test and put back afterwards, and the
 * expected texts depend on it.
 */
#include "core/CellStore.h"
#include "core/NumberText.h"
#include "forms/Unit4.h"
#include "GuiTestBase.h"

#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QScatterSeries>
#include <QStandardItemModel>
#include <QTableView>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTest>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace varnel;

namespace {

// The grid as a successful import leaves it: headings in row 0, names and means from row 1.
CellStore gridWith(const QList<QStringList>& rows)
{
    CellStore grid;
    // setCell takes the column first, then the row. The tests pass a name and three means, which
    // fill columns 0 to 3; the other columns stay unset, and so do the headings after column 0.
    grid.setColCount(13);
    grid.setRowCount(int(rows.size()) + 1);
    grid.setCell(0, 0, QStringLiteral("População"));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            grid.setCell(c, r + 1, rows[r][c]);
    return grid;
}

// Compares whole heading texts in the model, so a column hidden in the view is still found. The
// first match wins, and -1 means there is none.
int columnOf(const QStandardItemModel& model, const QString& heading)
{
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.horizontalHeaderItem(c)->text() == heading)
            return c;
    return -1;
}

// Searches by name on each call, so the answer holds after a sort has moved the rows. With
// repeated names the first row counts. The heading must exist, since the column is used unchecked.
QString cellText(const TForm4& window, const QString& name, const QString& heading)
{
    const QStandardItemModel& model = *window.Analise;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.item(r, 0)->text() == name)
            return model.item(r, columnOf(model, heading))->text();
    // A missing population comes back as a readable text, so the comparison in the test fails and
    // names it.
    return QStringLiteral("<no row %1>").arg(name);
}

// Reads the model's own row order. The sorting tests rely on a click-style sort moving the rows in
// this model, not just in the view.
QStringList namesInOrder(const TForm4& window)
{
    QStringList names;
    for (int r = 0; r < window.Analise->rowCount(); ++r)
        names << window.Analise->item(r, 0)->text();
    return names;
}

} // namespace

class TestAnalysisWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { varnel::test::installProgramFonts(); }
    // Runs before each test function and each data row, so a test that changes the separator
    // cannot affect the next one.
    void init() { DecimalSeparator::set(u','); }
    void cleanup() { DecimalSeparator::resetToSystem(); }

    void figuresFromTheGrid();
    void undefinedFiguresShowADash();
    void inputs_data();
    void inputs();
    void sortsByValueNotText();
    void plotsTheSelectedPopulation();
    void typingKeepsTheSortOrder();
    void copiesTheSelectionAsTabSeparatedText();
    void tinyPValuesSayLessThan();
    void namesStayInViewWhenScrolledSideways();
};

// ID1% is the loss from S0 to S1 as a share of S0: (6,84 - 5,21) / 6,84 = 0,238304, shown as
// 23,8304.
void TestAnalysisWindow::figuresFromTheGrid()
{
    const CellStore grid = gridWith({{"BR 106", "6,84", "5,21", "4,47"}, {"Linear", "12", "8", "6"}});
    TForm4 window(grid);
    window.show();
    QCOMPARE(namesInOrder(window), QStringList({"BR 106", "Linear"}));
    // Worked out by hand in fractions.
    QCOMPARE(cellText(window, "BR 106", "ID1%"), QStringLiteral("23,8304"));
    // u0 and B are the intercept and slope of the least-squares line through the means at F = 0,
    // 0,5 and 0,75. For 6,84, 5,21 and 4,47 the slope is -0,925833 / (7/24) = -3,1743, and the
    // intercept is 5,5067 + 3,1743 * 0,4167 = 6,8293.
    QCOMPARE(cellText(window, "BR 106", "u0 exato"), QStringLiteral("6,8293"));
    QCOMPARE(cellText(window, "BR 106", "B exato"), QStringLiteral("-3,1743"));
    // 12, 8 and 6 lie exactly on 12 - 8F (12 - 4 = 8, 12 - 6 = 6), so nothing is left over for
    // curvature.
    QCOMPARE(cellText(window, "Linear", "L"), QStringLiteral("0,0000"));
    QCOMPARE(cellText(window, "Linear", "(S1-S2)/(S0-S1)"), QStringLiteral("0,5000"));
    // Every heading explains itself.
    for (int c = 1; c < window.Analise->columnCount(); ++c)
        QVERIFY(!window.Analise->horizontalHeaderItem(c)->toolTip().isEmpty());
}

// A dash belongs only where a divisor is zero: S0 = 0 for the two percentages, S0 - S1 = 5 - 5 for
// the ratio.
void TestAnalysisWindow::undefinedFiguresShowADash()
{
    const CellStore grid = gridWith({{"Zero S0", "0", "1", "2"}, {"Flat start", "5", "5", "4"}});
    TForm4 window(grid);
    window.show();
    QCOMPARE(cellText(window, "Zero S0", "ID1%"), undefinedFigureText);
    QCOMPARE(cellText(window, "Zero S0", "ID2%"), undefinedFigureText);
    QCOMPARE(cellText(window, "Flat start", "(S1-S2)/(S0-S1)"), undefinedFigureText);
    // A zero on top is a real result: (5 - 5) / 5 is 0, so this must not turn into a dash.
    QCOMPARE(cellText(window, "Flat start", "ID1%"), QStringLiteral("0,0000"));
}

// Rows with a bad field change just that one from "complete", so the mark expected can come from
// nothing else.
void TestAnalysisWindow::inputs_data()
{
    QTest::addColumn<QString>("qmr");
    QTest::addColumn<QString>("reps");
    QTest::addColumn<QString>("df");
    QTest::addColumn<bool>("inferenceShown");
    QTest::addColumn<QString>("badField"); // object name of the field marked, or empty
    QTest::newRow("empty") << ""
                           << ""
                           << "" << false << "";
    QTest::newRow("complete") << "0,35"
                              << "4"
                              << "66" << true << "";
    // A field not yet filled in is no mistake: inference stays hidden, but nothing is marked.
    QTest::newRow("incomplete") << "0,35"
                                << "4"
                                << "" << false << "";
    QTest::newRow("other decimal mark") << "0.35"
                                        << "4"
                                        << "66" << false << "edtQMR";
    QTest::newRow("zero QMR") << "0"
                              << "4"
                              << "66" << false << "edtQMR";
    // "2,5" is well formed under the comma, so this row tests the demand for a whole number, not
    // the reading of the text.
    QTest::newRow("fractional replicates") << "0,35"
                                           << "2,5"
                                           << "66" << false << "edtRepeticoes";
    QTest::newRow("zero df") << "0,35"
                             << "4"
                             << "0" << false << "edtGL";
    QTest::newRow("word in df") << "0,35"
                                << "4"
                                << "muitos" << false << "edtGL";
}

void TestAnalysisWindow::inputs()
{
    QFETCH(QString, qmr);
    QFETCH(QString, reps);
    QFETCH(QString, df);
    QFETCH(bool, inferenceShown);
    QFETCH(QString, badField);
    const CellStore grid = gridWith({{"BR 106", "6,84", "5,21", "4,47"}});
    TForm4 window(grid);
    window.show();
    window.edtQMR->setText(qmr);
    window.edtRepeticoes->setText(reps);
    window.edtGL->setText(df);

    const int seColumn = columnOf(*window.Analise, QStringLiteral("EP(B)"));
    // Rules out both -1, for a missing heading, and column 0, which holds the names.
    QVERIFY(seColumn > 0);
    QCOMPARE(!window.tblAnalise->isColumnHidden(seColumn), inferenceShown);
    QCOMPARE(window.trialError().has_value(), inferenceShown);
    for (QLineEdit* field : {window.edtQMR, window.edtRepeticoes, window.edtGL}) {
        // The tooltip serves as the mark: it is empty as long as the field is accepted.
        const bool marked = !field->toolTip().isEmpty();
        QCOMPARE(marked, field->objectName() == badField);
    }
    // A problem is said beside its own field, on the field's row, and nowhere else.
    for (QLineEdit* field : {window.edtQMR, window.edtRepeticoes, window.edtGL}) {
        const auto* problem = window.findChild<QLabel*>(field->objectName() + QStringLiteral("Erro"));
        QVERIFY(problem);
        QCOMPARE(!problem->text().isEmpty(), field->objectName() == badField);
        if (!problem->text().isEmpty()) {
            QVERIFY(problem->isVisible());
            // geometry() is relative to the parent widget, so these comparisons mean something
            // only while the label and its field share a parent.
            QVERIFY(problem->geometry().left() >= field->geometry().right());
            QVERIFY(std::abs(problem->geometry().center().y() - field->geometry().center().y()) < field->height());
        }
    }
    // The general message stays empty when a field has its own, so a problem is not told twice.
    if (!badField.isEmpty())
        QVERIFY(window.lblErro->text().isEmpty());
    if (badField == QLatin1String("edtQMR")) // the example in the user's own format
        QVERIFY2(window.lblErroQMR->text().endsWith(QStringLiteral("(por exemplo, 0,35).")),
                 qPrintable(window.lblErroQMR->text()));
    if (inferenceShown) {
        // SE(B) = sqrt(24 * 0.35 / (7 * 4)) = sqrt(0.3) = 0.547723.
        QCOMPARE(cellText(window, "BR 106", "EP(B)"), QStringLiteral("0,5477"));
        varnel::test::saveShot(window.grab().toImage(), QStringLiteral("analysis-inference"));
    } else {
        // The column is hidden but still in the model, and must hold a dash, not a stale number.
        QCOMPARE(cellText(window, "BR 106", "EP(B)"), undefinedFigureText);
    }
}

void TestAnalysisWindow::sortsByValueNotText()
{
    // B is -2,5714, -12,8571 and -6,8571: as texts the order would be B, A, C.
    const CellStore grid = gridWith({{"A", "10", "9", "8"}, {"B", "10", "5", "0"}, {"C", "10", "6", "5"}});
    TForm4 window(grid);
    window.show();
    const int bColumn = columnOf(*window.Analise, QStringLiteral("B exato"));
    window.tblAnalise->sortByColumn(bColumn, Qt::AscendingOrder);
    QCOMPARE(namesInOrder(window), QStringList({"B", "C", "A"}));
    // The expected order differs from the one before, so a second sort that did nothing would be
    // noticed.
    window.tblAnalise->sortByColumn(0, Qt::DescendingOrder);
    QCOMPARE(namesInOrder(window), QStringList({"C", "B", "A"}));
}

void TestAnalysisWindow::plotsTheSelectedPopulation()
{
    const CellStore grid = gridWith({{"First", "10", "8", "7"}, {"Second", "4,52", "3,91", "3,6"}});
    TForm4 window(grid);
    window.show();
    window.tblAnalise->selectRow(1);
    QChart* chart = window.grfPopulacao->chart();
    QCOMPARE(chart->title(), QStringLiteral("Second"));
    QScatterSeries* means = nullptr;
    // Keeps the last scatter series found, so the means must be the only one or the last. Line
    // series fail the cast and are skipped.
    for (QAbstractSeries* series : chart->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(series))
            means = scatter;
    QVERIFY(means);
    QCOMPARE(means->points(), QList<QPointF>({{0.0, 4.52}, {0.5, 3.91}, {0.75, 3.6}}));
    // The points at F = 0 and F = 1 lie inside the plot, with room for their marks.
    const auto* axisF = qobject_cast<QValueAxis*>(chart->axes(Qt::Horizontal).value(0));
    QVERIFY(axisF);
    QVERIFY(axisF->min() < 0);
    QVERIFY(axisF->max() > 1);
    // mapToPosition gives the centre of the mark in the chart's coordinates, the same as plotArea
    // uses; half the marker size is taken off to test its left edge.
    const QPointF s0 = chart->mapToPosition(QPointF(0.0, 4.52), means);
    QVERIFY(s0.x() - means->markerSize() / 2 >= chart->plotArea().left());
}

void TestAnalysisWindow::typingKeepsTheSortOrder()
{
    const CellStore grid = gridWith({{"A", "10", "9", "8"}, {"B", "10", "5", "0"}, {"C", "10", "6", "5"}});
    TForm4 window(grid);
    window.show();
    window.tblAnalise->sortByColumn(columnOf(*window.Analise, QStringLiteral("B exato")), Qt::AscendingOrder);
    QCOMPARE(namesInOrder(window), QStringList({"B", "C", "A"}));
    // Keys arrive one at a time, so the window passes through "0" and "0," before "0,3". The
    // sorted order B, C, A differs from the grid's A, B, C, so a refill that dropped the sort
    // would show.
    QTest::keyClicks(window.edtQMR, QStringLiteral("0,3"));
    QCOMPARE(namesInOrder(window), QStringList({"B", "C", "A"}));
    window.edtRepeticoes->setText(QStringLiteral("4"));
    window.edtGL->setText(QStringLiteral("60"));
    // Makes sure that inference is really on, so the last comparison covers the table with its
    // extra figures filled in.
    QVERIFY(window.trialError());
    QCOMPARE(namesInOrder(window), QStringList({"B", "C", "A"}));
}

void TestAnalysisWindow::copiesTheSelectionAsTabSeparatedText()
{
    const CellStore grid = gridWith({{"Linear", "12", "8", "6"}, {"Com\ttab", "10", "8", "7"}});
    TForm4 window(grid);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.tblAnalise->setFocus();
    QTest::keyClick(window.tblAnalise, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.tblAnalise, Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split(u'\n');
    QCOMPARE(lines.size(), 4); // headings, two rows, and the final line break
    QCOMPARE(lines[3], QString());
    const QStringList headings = lines[0].split(u'\t');
    QCOMPARE(headings.front(), QStringLiteral("População"));
    const int shown = int(std::count_if(headings.cbegin(), headings.cend(), [](const QString&) { return true; }));
    QVERIFY(shown > 5);
    // A row with more or fewer fields than the headings would land in the wrong columns when
    // pasted.
    QCOMPARE(lines[1].split(u'\t').size(), shown);
    // Linear: S0 - S1 = 4 and S1 - S2 = 2, the ratio 0,5; both texts as the table shows them.
    QCOMPARE(lines[1].split(u'\t')[headings.indexOf(QStringLiteral("(S1-S2)/(S0-S1)"))], QStringLiteral("0,5000"));
    QCOMPARE(lines[1].split(u'\t').front(), QStringLiteral("Linear"));
    // A name holding a tab must be quoted, or it would read as two fields. That is also why this
    // line is not split at its tabs.
    QVERIFY(lines[2].startsWith(QStringLiteral("\"Com\ttab\"\t")));
    QCOMPARE(window.SelectionText(), QGuiApplication::clipboard()->text());
}

void TestAnalysisWindow::tinyPValuesSayLessThan()
{
    // B = -80 from the means 100, 60, 40 against SE(B) = sqrt(24 * 0,01 / (7 * 4)) = 0,0926:
    // t is near -864 and p far below 0,0001. "Linear" has no curvature: p(L) is 1.
    const CellStore grid = gridWith({{"Forte", "100", "60", "40"}, {"Linear", "12", "8", "6"}});
    TForm4 window(grid);
    window.show();
    window.edtQMR->setText(QStringLiteral("0,01"));
    window.edtRepeticoes->setText(QStringLiteral("4"));
    window.edtGL->setText(QStringLiteral("60"));
    QCOMPARE(cellText(window, "Forte", "p(B)"), QStringLiteral("< 0,0001"));
    // L is 0 here, so t is 0 and p takes its largest value.
    QCOMPARE(cellText(window, "Linear", "p(L)"), QStringLiteral("1,0000"));
    DecimalSeparator::set(u'.');
    // The separator changes while the window is open. Setting the text again brings new figures,
    // and "0,01" would no longer be a valid entry; the other two fields are whole numbers and can
    // stay.
    window.edtQMR->setText(QStringLiteral("0.01"));
    QCOMPARE(cellText(window, "Forte", "p(B)"), QStringLiteral("< 0.0001"));
}

void TestAnalysisWindow::namesStayInViewWhenScrolledSideways()
{
    QList<QStringList> rows;
    for (int i = 1; i <= 30; ++i)
        rows << QStringList{QStringLiteral("Pop %1").arg(i), "10", "8", "7"};
    const CellStore grid = gridWith(rows);
    TForm4 window(grid);
    window.resize(600, 400);
    window.show();
    // Complete inputs bring up the inference columns, which helps to make the table wider than the
    // 600-pixel window.
    window.edtQMR->setText(QStringLiteral("0,35"));
    window.edtRepeticoes->setText(QStringLiteral("4"));
    window.edtGL->setText(QStringLiteral("66"));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QScrollBar* sideways = window.tblAnalise->horizontalScrollBar();
    QVERIFY(sideways->maximum() > 0); // the case at hand: too wide to show whole
    sideways->setValue(sideways->maximum());
    QVERIFY(window.tblAnalise->columnViewportPosition(0) < 0); // the table's own names scrolled away

    // What is drawn at the names' place is the names.
    const QImage picture = window.tblAnalise->grab().toImage();
    // findChild looks only below the table, never at the table itself, so what it finds is the
    // second view laid over it for the names.
    auto* names = window.tblAnalise->findChild<QTableView*>();
    QVERIFY(names && names->isVisible());
    QCOMPARE(names->geometry().left(), window.tblAnalise->frameWidth());
    QCOMPARE(names->width(), window.tblAnalise->columnWidth(0));
    QVERIFY(!names->isColumnHidden(0));
    QCOMPARE(names->model()->index(0, 0).data().toString(), QStringLiteral("Pop 1"));
    // Scrolling down moves both together.
    window.tblAnalise->verticalScrollBar()->setValue(window.tblAnalise->verticalScrollBar()->maximum());
    QCOMPARE(names->verticalScrollBar()->value(), window.tblAnalise->verticalScrollBar()->value());
    // Equal scroll values alone would not prove that the rows line up; the row at the top edge
    // must be the same in both views.
    QCOMPARE(names->rowAt(0), window.tblAnalise->rowAt(0));
    varnel::test::saveShot(picture, QStringLiteral("analysis-scrolled"));
}

// Supplies main with the application object that widgets need. The include after it is required
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAnalysisWindow)
#include "tst_analysis_window.moc"
