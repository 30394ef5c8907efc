// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <QTest>

using namespace varnel;

namespace {

// The grid as a successful import leaves it: headings in row 0, names and means from row 1.
CellStore gridWith(const QList<QStringList>& rows)
{
    CellStore grid;
    grid.setColCount(13);
    grid.setRowCount(int(rows.size()) + 1);
    grid.setCell(0, 0, QStringLiteral("População"));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            grid.setCell(c, r + 1, rows[r][c]);
    return grid;
}

int columnOf(const QStandardItemModel& model, const QString& heading)
{
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.horizontalHeaderItem(c)->text() == heading)
            return c;
    return -1;
}

QString cellText(const TForm4& window, const QString& name, const QString& heading)
{
    const QStandardItemModel& model = *window.Analise;
    for (int r = 0; r < model.rowCount(); ++r)
        if (model.item(r, 0)->text() == name)
            return model.item(r, columnOf(model, heading))->text();
    return QStringLiteral("<no row %1>").arg(name);
}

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
    void init() { DecimalSeparator::set(u','); }
    void cleanup() { DecimalSeparator::resetToSystem(); }

    void figuresFromTheGrid();
    void undefinedFiguresShowADash();
    void inputs_data();
    void inputs();
    void sortsByValueNotText();
    void plotsTheSelectedPopulation();
};

void TestAnalysisWindow::figuresFromTheGrid()
{
    const CellStore grid = gridWith({{"BR 106", "6,84", "5,21", "4,47"}, {"Linear", "12", "8", "6"}});
    TForm4 window(grid);
    window.show();
    QCOMPARE(namesInOrder(window), QStringList({"BR 106", "Linear"}));
    // Worked out by hand in fractions.
    QCOMPARE(cellText(window, "BR 106", "ID1%"), QStringLiteral("23,8304"));
    QCOMPARE(cellText(window, "BR 106", "u0 exato"), QStringLiteral("6,8293"));
    QCOMPARE(cellText(window, "BR 106", "B exato"), QStringLiteral("-3,1743"));
    QCOMPARE(cellText(window, "Linear", "L"), QStringLiteral("0,0000"));
    QCOMPARE(cellText(window, "Linear", "(S1-S2)/(S0-S1)"), QStringLiteral("0,5000"));
    // Every heading explains itself.
    for (int c = 1; c < window.Analise->columnCount(); ++c)
        QVERIFY(!window.Analise->horizontalHeaderItem(c)->toolTip().isEmpty());
}

void TestAnalysisWindow::undefinedFiguresShowADash()
{
    const CellStore grid = gridWith({{"Zero S0", "0", "1", "2"}, {"Flat start", "5", "5", "4"}});
    TForm4 window(grid);
    window.show();
    QCOMPARE(cellText(window, "Zero S0", "ID1%"), undefinedFigureText);
    QCOMPARE(cellText(window, "Zero S0", "ID2%"), undefinedFigureText);
    QCOMPARE(cellText(window, "Flat start", "(S1-S2)/(S0-S1)"), undefinedFigureText);
    QCOMPARE(cellText(window, "Flat start", "ID1%"), QStringLiteral("0,0000"));
}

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
    QTest::newRow("incomplete") << "0,35"
                                << "4"
                                << "" << false << "";
    QTest::newRow("other decimal mark") << "0.35"
                                        << "4"
                                        << "66" << false << "edtQMR";
    QTest::newRow("zero QMR") << "0"
                              << "4"
                              << "66" << false << "edtQMR";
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
    QVERIFY(seColumn > 0);
    QCOMPARE(!window.tblAnalise->isColumnHidden(seColumn), inferenceShown);
    QCOMPARE(window.trialError().has_value(), inferenceShown);
    for (QLineEdit* field : {window.edtQMR, window.edtRepeticoes, window.edtGL}) {
        const bool marked = !field->toolTip().isEmpty();
        QCOMPARE(marked, field->objectName() == badField);
    }
    if (!badField.isEmpty())
        QVERIFY(!window.lblErro->text().isEmpty());
    if (badField == QLatin1String("edtQMR")) // the example in the user's own format
        QVERIFY2(window.lblErro->text().endsWith(QStringLiteral("(por exemplo, 0,35).")),
                 qPrintable(window.lblErro->text()));
    if (inferenceShown) {
        // SE(B) = sqrt(24 * 0.35 / (7 * 4)) = sqrt(0.3) = 0.547723.
        QCOMPARE(cellText(window, "BR 106", "EP(B)"), QStringLiteral("0,5477"));
        varnel::test::saveShot(window.grab().toImage(), QStringLiteral("analysis-inference"));
    } else {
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
    for (QAbstractSeries* series : chart->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(series))
            means = scatter;
    QVERIFY(means);
    QCOMPARE(means->points(), QList<QPointF>({{0.0, 4.52}, {0.5, 3.91}, {0.75, 3.6}}));
}

QTEST_MAIN(TestAnalysisWindow)
#include "tst_analysis_window.moc"
