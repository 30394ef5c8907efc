#include "core/CellStore.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "Unit2.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCheckBox>
#include <QClipboard>
#include <QLegendMarker>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

#include <memory>

using varnel::ui::MessageIcon;
using varnel::ui::MessageRequest;

namespace {

class RecordingDialogs final : public varnel::ui::DialogSeam
{
public:
    void showMessage(QWidget*, const MessageRequest& request) override { messages.append(request); }
    std::optional<QString> getOpenFileName(QWidget*, const QString&) override { return std::nullopt; }
    std::optional<varnel::ui::PasswordAnswer> askPassword(QWidget*,
                                                          const varnel::ui::PasswordRequest&) override
    {
        return std::nullopt;
    }
    QList<MessageRequest> messages;
};

struct Population
{
    QString name;
    QString depression; // column 8 as the estimation wrote it
};

// A grid as the estimation leaves it: headings in row 0, one population per row.
void fillGrid(varnel::CellStore& grid, const QList<Population>& populations)
{
    const QStringList headings{"População", "S0", "S1",  "S2",  "T1",   "T2", "u0",
                               "B(a)",      "B%", "B/2", "B/4", "B 1%", "u+a"};
    grid.setColCount(13);
    grid.setRowCount(int(populations.size()) + 1);
    for (int col = 0; col < headings.size(); ++col)
        grid.setCell(col, 0, headings[col]);
    for (int i = 0; i < populations.size(); ++i) {
        grid.setCell(0, i + 1, populations[i].name);
        grid.setCell(8, i + 1, populations[i].depression);
    }
}

QList<Population> cultivars(int count)
{
    QList<Population> list;
    for (int i = 0; i < count; ++i)
        list.append({QStringLiteral("Cultivar %1").arg(i + 1),
                     varnel::formatFixed4(-5.0L - (i * 7 % 40) - 0.1234L, u'.')});
    return list;
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 100;
}

enum class LegendState { Out, In, Inconsistent };

// The series' legend setting and what the drawn chart shows must agree: a listed
// series has its marker, a square in the bar colour, in the legend above the plot.
LegendState legendState(TForm2& form)
{
    const QImage image = form.Chart1->RenderToImage();
    const int plotTop = int(form.Chart1->chart()->plotArea().top()) - 2;
    bool drawn = false;
    for (int y = 0; y < plotTop && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x)
            drawn = image.pixelColor(x, y) == QColor(104, 104, 192);
    const bool listed = BarSeries && BarSeries->ShowInLegend();
    if (listed != drawn)
        return LegendState::Inconsistent;
    return listed ? LegendState::In : LegendState::Out;
}

} // namespace

class ChartWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storedForm();
    void barsFollowGridRows_data();
    void barsFollowGridRows();
    void labelsAreDrawnUnderEveryBar_data();
    void labelsAreDrawnUnderEveryBar();
    void valuesGrowDownward();
    void showingAgainWhileShownBuildsOnce();
    void everyShowStartsFromEmptyChart_data();
    void everyShowStartsFromEmptyChart();
    void legendFollowsBoxButEachShowStartsOut();
    void headingOnlyGridOpensEmptyChart();
    void badCellStopsFillingButWindowOpens_data();
    void badCellStopsFillingButWindowOpens();
    void commaDecimalSeparator();
    void copyPutsChartImageOnClipboard();
    void unusableClipboardReportsError();

private:
    varnel::CellStore m_grid;
    std::unique_ptr<TForm2> m_form;
    RecordingDialogs m_dialogs;
};

void ChartWindowTest::init()
{
    varnel::DecimalSeparator::set(u'.');
    m_grid = varnel::CellStore();
    m_dialogs.messages.clear();
    varnel::ui::DialogSeam::install(&m_dialogs);
    m_form = std::make_unique<TForm2>(m_grid);
}

void ChartWindowTest::cleanup()
{
    m_form.reset();
    TForm2::setClipboardSource(nullptr);
    varnel::ui::DialogSeam::install(nullptr);
    varnel::DecimalSeparator::resetToSystem();
}

void ChartWindowTest::storedForm()
{
    TForm2& f = *m_form;
    QCOMPARE(f.windowTitle(), QStringLiteral("Form2"));
    QCOMPARE(f.size(), QSize(730, 571));
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QCOMPARE(f.Chart1->geometry(), QRect(8, 104, 713, 461));
    QCOMPARE(f.BitBtn1->text(), QStringLiteral("Copiar BMP"));
    QCOMPARE(f.BitBtn1->geometry(), QRect(32, 8, 75, 33));
    QCOMPARE(f.BitBtn2->text(), QStringLiteral("Fechar"));
    QCOMPARE(f.BitBtn2->geometry(), QRect(32, 48, 75, 33));
    QCOMPARE(f.BitBtn1->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.BitBtn2->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(f.PageControl1->geometry(), QRect(264, 0, 457, 97));
    QCOMPARE(f.PageControl1->count(), 3);
    QCOMPARE(f.PageControl1->tabText(0), QStringLiteral("Títulos"));
    QCOMPARE(f.PageControl1->tabText(1), QStringLiteral("Cores"));
    QCOMPARE(f.PageControl1->tabText(2), QStringLiteral("Opções"));
    QCOMPARE(f.PageControl1->currentIndex(), 0);
    QCOMPARE(f.CheckBox1->parentWidget(), f.TabSheet3);
    QCOMPARE(f.CheckBox1->text(), QStringLiteral("Mostrar Legenda"));
    QCOMPARE(f.CheckBox1->pos(), QPoint(8, 4));
    QVERIFY(!f.CheckBox1->isChecked());
    QCOMPARE(f.Chart1->chart()->title(), QStringLiteral("Estimativas de Depressão por Endogamia (B%)"));
    QCOMPARE(f.Chart1->BottomAxis()->titleText(), QStringLiteral("Cultivares"));
    QCOMPARE(f.Chart1->LeftAxis()->titleText(), QStringLiteral("Depressão por endogamia (B%)"));
    QVERIFY(f.Chart1->chart()->legend()->isVisible());
    QVERIFY(f.isHidden());
    QVERIFY(!BarSeries);
}

void ChartWindowTest::barsFollowGridRows_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("dozen") << 12;
    QTest::newRow("two hundred") << 200;
}

void ChartWindowTest::barsFollowGridRows()
{
    QFETCH(int, count);
    QList<Population> populations = cultivars(count);
    populations[0].name = QStringLiteral("Same");
    if (count > 1)
        populations[1].name = QStringLiteral("Same"); // repeated names keep their own bars
    fillGrid(m_grid, populations);

    m_form->show();

    QVERIFY(BarSeries);
    QCOMPARE(m_form->Chart1->SeriesList(), QList<QAbstractSeries*>{BarSeries.data()});
    QCOMPARE(BarSeries->parent(), m_form.get());
    QCOMPARE(BarSeries->name(), QStringLiteral("Cultivares"));
    QVERIFY(!BarSeries->isLabelsVisible());
    QCOMPARE(BarSeries->Count(), count);
    QCOMPARE(BarSeries->Bars()->count(), count);
    QCOMPARE(BarSeries->Labels().size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(BarSeries->Labels()[i], populations[i].name);
        QCOMPARE(BarSeries->Value(i), qreal(varnel::parseNumber(populations[i].depression, u'.')));
    }
    QCOMPARE(BarSeries->BarColor(), QColor(104, 104, 192));
    QVERIFY(m_dialogs.messages.isEmpty());
}

void ChartWindowTest::labelsAreDrawnUnderEveryBar_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("maxStep");
    QTest::newRow("12 bars, all labelled") << 12 << 1;
    QTest::newRow("30 bars, all labelled") << 30 << 1;
    QTest::newRow("200 bars, thinned evenly") << 200 << 6;
}

// Qt's own rotated category labels collapse to an ellipsis once the bars get narrow;
// here every labelled bar must show its whole name, read upwards under the bar.
void ChartWindowTest::labelsAreDrawnUnderEveryBar()
{
    QFETCH(int, count);
    QFETCH(int, maxStep);
    fillGrid(m_grid, cultivars(count));
    m_form->show();
    const QImage image = m_form->Chart1->RenderToImage();

    const QList<int> labelled = m_form->Chart1->VisibleLabelIndexes();
    QVERIFY(!labelled.isEmpty());
    QCOMPARE(labelled.first(), 0);
    const int step = labelled.size() > 1 ? labelled[1] - labelled[0] : 1;
    QVERIFY2(step <= maxStep, qPrintable(QString::number(step)));
    for (int i = 1; i < labelled.size(); ++i)
        QCOMPARE(labelled[i] - labelled[i - 1], step);
    QVERIFY(count - 1 - labelled.last() < step);

    QChart* chart = m_form->Chart1->chart();
    const QFontMetricsF metrics(m_form->Chart1->BottomLabelsFont());
    const int top = int(chart->plotArea().bottom()) + 2;
    for (int index : labelled) {
        // The chart fills its view, so chart and image coordinates coincide.
        const int x = qRound(chart->mapToPosition(QPointF(index, 0), BarSeries).x());
        int first = -1;
        int last = -1;
        for (int y = top; y < image.height(); ++y) {
            for (int dx = -4; dx <= 4; ++dx) {
                if (isDark(image.pixel(x + dx, y))) {
                    if (first < 0)
                        first = y;
                    last = y;
                    break;
                }
            }
            if (first >= 0 && y - last > 8)
                break; // the gap before the axis title
        }
        const qreal expected = metrics.horizontalAdvance(BarSeries->Labels()[index]);
        QVERIFY2(first >= 0, qPrintable(QStringLiteral("no label under bar %1").arg(index)));
        QVERIFY2(last - first + 1 >= 0.85 * expected,
                 qPrintable(QStringLiteral("label of bar %1 is %2 px tall, its text %3 px")
                                .arg(index)
                                .arg(last - first + 1)
                                .arg(expected)));
    }
}

void ChartWindowTest::valuesGrowDownward()
{
    fillGrid(m_grid, {{"a", "-10.0000"}, {"b", "-30.0000"}});
    m_form->show();
    m_form->Chart1->RenderToImage();
    QChart* chart = m_form->Chart1->chart();
    const qreal yLow = chart->mapToPosition(QPointF(0, -30), BarSeries).y();
    const qreal yHigh = chart->mapToPosition(QPointF(0, -10), BarSeries).y();
    QVERIFY(yHigh > yLow);
    QVERIFY(m_form->Chart1->LeftAxis()->min() <= -30);
    QVERIFY(m_form->Chart1->LeftAxis()->max() >= 0);
}

void ChartWindowTest::showingAgainWhileShownBuildsOnce()
{
    fillGrid(m_grid, cultivars(3));
    m_form->show();
    QPointer<varnel::ui::TBarSeries> first = BarSeries;
    QVERIFY(first);

    fillGrid(m_grid, cultivars(5)); // a new import meanwhile reaches the chart only at the next show
    m_form->show();
    m_form->raise();
    m_form->activateWindow();

    QCOMPARE(BarSeries.data(), first.data());
    QCOMPARE(m_form->Chart1->SeriesList().size(), 1);
    QCOMPARE(BarSeries->Count(), 3);
}

void ChartWindowTest::everyShowStartsFromEmptyChart_data()
{
    QTest::addColumn<bool>("throughFechar");
    QTest::newRow("Fechar") << true;
    QTest::newRow("title bar") << false;
}

void ChartWindowTest::everyShowStartsFromEmptyChart()
{
    QFETCH(bool, throughFechar);
    fillGrid(m_grid, cultivars(3));
    m_form->show();
    QPointer<varnel::ui::TBarSeries> first = BarSeries;

    if (throughFechar) {
        m_form->BitBtn2->click();
        QVERIFY(m_form->Chart1->SeriesList().isEmpty());
    } else {
        m_form->close();
        QCOMPARE(m_form->Chart1->SeriesList().size(), 1); // the close box only hides
    }
    QVERIFY(m_form->isHidden());

    fillGrid(m_grid, cultivars(4));
    m_form->show();
    QVERIFY(BarSeries);
    QVERIFY(BarSeries != first);
    QVERIFY(!first); // the emptied series is released, not kept for the whole run
    QCOMPARE(m_form->Chart1->SeriesList(), QList<QAbstractSeries*>{BarSeries.data()});
    QCOMPARE(BarSeries->Count(), 4);
}

void ChartWindowTest::legendFollowsBoxButEachShowStartsOut()
{
    fillGrid(m_grid, cultivars(3));
    m_form->show();
    QCOMPARE(legendState(*m_form), LegendState::Out);

    m_form->CheckBox1->click();
    QVERIFY(m_form->CheckBox1->isChecked());
    QCOMPARE(legendState(*m_form), LegendState::In);

    m_form->BitBtn2->click();
    m_form->show();
    QVERIFY(m_form->CheckBox1->isChecked());
    QCOMPARE(legendState(*m_form), LegendState::Out);

    m_form->CheckBox1->click();
    QVERIFY(!m_form->CheckBox1->isChecked());
    QCOMPARE(legendState(*m_form), LegendState::Out);

    m_form->CheckBox1->click();
    QVERIFY(m_form->CheckBox1->isChecked());
    QCOMPARE(legendState(*m_form), LegendState::In);
    QVERIFY(m_dialogs.messages.isEmpty());
}

void ChartWindowTest::headingOnlyGridOpensEmptyChart()
{
    fillGrid(m_grid, {});
    m_form->show();
    QVERIFY(m_form->isVisible());
    QVERIFY(BarSeries);
    QCOMPARE(BarSeries->Count(), 0);
    QCOMPARE(m_form->Chart1->SeriesList().size(), 1);
    QVERIFY(m_form->Chart1->VisibleLabelIndexes().isEmpty());
    QVERIFY(m_dialogs.messages.isEmpty());
    QVERIFY(!m_form->Chart1->RenderToImage().isNull());
}

void ChartWindowTest::badCellStopsFillingButWindowOpens_data()
{
    QTest::addColumn<QString>("badText");
    QTest::addColumn<QString>("message");
    QTest::newRow("word") << "n/d"
                          << "'n/d' is not a valid floating point value.";
    QTest::newRow("empty") << ""
                           << "'' is not a valid floating point value.";
    QTest::newRow("other decimal mark") << "-3,5000"
                                        << "'-3,5000' is not a valid floating point value.";
}

void ChartWindowTest::badCellStopsFillingButWindowOpens()
{
    QFETCH(QString, badText);
    QFETCH(QString, message);
    fillGrid(m_grid, {{"A", "-10.5000"}, {"B", "-20.0000"}, {"C", badText}, {"D", "-1.0000"}});

    m_form->show();

    QVERIFY(m_form->isVisible());
    QCOMPARE(m_dialogs.messages.size(), 1);
    QCOMPARE(m_dialogs.messages[0].text, message);
    QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
    QVERIFY(BarSeries);
    QCOMPARE(m_form->Chart1->SeriesList(), QList<QAbstractSeries*>{BarSeries.data()});
    QCOMPARE(BarSeries->name(), QStringLiteral("Cultivares"));
    QCOMPARE(legendState(*m_form), LegendState::Out);
    QCOMPARE(BarSeries->Labels(), (QStringList{"A", "B"}));
    QCOMPARE(BarSeries->Bars()->count(), 2); // handed to the chart despite the error
    QCOMPARE(BarSeries->Value(1), -20.0);
}

void ChartWindowTest::commaDecimalSeparator()
{
    varnel::DecimalSeparator::set(u',');
    fillGrid(m_grid, {{"X", varnel::formatFixed4(-27.1131L, u',')}, {"Y", "4,5000"}});
    QCOMPARE(m_grid.cell(8, 1), QStringLiteral("-27,1131"));
    m_form->show();
    QVERIFY(m_dialogs.messages.isEmpty());
    QCOMPARE(BarSeries->Count(), 2);
    QCOMPARE(BarSeries->Value(0), qreal(-27.1131L));
    QCOMPARE(BarSeries->Value(1), 4.5);
}

void ChartWindowTest::copyPutsChartImageOnClipboard()
{
    fillGrid(m_grid, cultivars(12));
    m_form->show();
    QGuiApplication::clipboard()->clear();

    m_form->BitBtn1->click();

    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(713, 461));
    int barPixels = 0;
    for (int y = 0; y < copied.height(); y += 2)
        for (int x = 0; x < copied.width(); x += 2)
            barPixels += copied.pixelColor(x, y) == QColor(104, 104, 192);
    QVERIFY2(barPixels > 500, qPrintable(QString::number(barPixels)));

    QCOMPARE(m_dialogs.messages.size(), 1);
    QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("Arquivo BMP copiado para\nÁrea de Trasferência"));
    QCOMPARE(m_dialogs.messages[0].caption, varnel::ui::applicationTitle());
    QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::None);
}

void ChartWindowTest::unusableClipboardReportsError()
{
    fillGrid(m_grid, cultivars(2));
    m_form->show();
    QPointer<varnel::ui::TBarSeries> shown = BarSeries;
    TForm2::setClipboardSource([]() -> QClipboard* { return nullptr; });

    m_form->BitBtn1->click();

    QCOMPARE(m_dialogs.messages.size(), 1);
    QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("Cannot open clipboard."));
    QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
    QVERIFY(m_form->isVisible());
    QCOMPARE(BarSeries.data(), shown.data());
    QCOMPARE(m_form->Chart1->SeriesList().size(), 1);
}

QTEST_MAIN(ChartWindowTest)
#include "tst_chart.moc"
