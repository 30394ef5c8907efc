// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CellStore.h"
#include "core/NumberText.h"
#include "Dialogs.h"
#include "Unit2.h"

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QHelpEvent>
#include <QLegendMarker>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>

#include <deque>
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
    std::optional<varnel::ui::SaveAnswer> getSaveFileName(QWidget*,
                                                          const varnel::ui::SaveRequest& request) override
    {
        saveRequests.append(request);
        if (saveAnswers.empty())
            return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    QList<MessageRequest> messages;
    QList<varnel::ui::SaveRequest> saveRequests;
    std::deque<std::optional<varnel::ui::SaveAnswer>> saveAnswers;
};

struct Population
{
    QString name;
    QString depression;      // column 8 as the estimation wrote it
    QString inbredMean = {}; // column 12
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
        grid.setCell(12, i + 1, populations[i].inbredMean);
    }
}

// B% of the i-th made-up population, -5.1234 to -44.1234: the text the grid holds and,
// worked out apart from it, the value it stands for.
int depressionUnits(int i)
{
    return 5 + i * 7 % 40;
}
qreal depressionValue(int i)
{
    return -(depressionUnits(i) + 0.1234);
}

QList<Population> cultivars(int count, const QString& stem = QStringLiteral("Cultivar %1"),
                            QChar separator = u'.')
{
    QList<Population> list;
    for (int i = 0; i < count; ++i)
        list.append({stem.arg(i + 1), QStringLiteral("-%1").arg(depressionUnits(i)) + separator + "1234"});
    return list;
}

// The bars of each page of a PDF that QPdfWriter wrote, in page order: every rectangle its
// content streams fill ("x y w h re"), in the pixels the chart drew with (96 to the inch,
// y down the page: the stream sets that scale first).
QList<QList<QRectF>> pdfPageBars(const QByteArray& pdf)
{
    const auto object = [&](int number) {
        const qsizetype at = pdf.indexOf("\n" + QByteArray::number(number) + " 0 obj");
        const qsizetype end = pdf.indexOf("endobj", at);
        return at < 0 || end < 0 ? QByteArray() : pdf.mid(at, end - at);
    };
    QList<QList<QRectF>> pages;
    const QRegularExpression kids(QStringLiteral("/Type /Pages\\s.*?/Kids\\s*\\[([^\\]]*)\\]"),
                                  QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch pageList = kids.match(QString::fromLatin1(pdf));
    if (!pageList.hasMatch())
        return pages;
    const QRegularExpression reference(QStringLiteral("(\\d+) 0 R"));
    const QRegularExpression contents(QStringLiteral("/Contents (\\d+) 0 R"));
    const QRegularExpression rectangle(QStringLiteral("^([-\\d.]+) ([-\\d.]+) ([-\\d.]+) ([-\\d.]+) re$"),
                                       QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch& kid : reference.globalMatch(pageList.captured(1))) {
        const QByteArray page = object(kid.captured(1).toInt());
        const QByteArray stream = object(contents.match(QString::fromLatin1(page)).captured(1).toInt());
        const qsizetype start = stream.indexOf("stream\n") + 7;
        const qsizetype end = stream.lastIndexOf("endstream");
        QByteArray deflated = stream.mid(start, end - start);
        // qUncompress wants the size first; a guess that is too small only makes it grow.
        deflated.prepend(QByteArray("\x00\x10\x00\x00", 4));
        const QString text = QString::fromLatin1(qUncompress(deflated));
        QList<QRectF> bars;
        for (const QRegularExpressionMatch& r : rectangle.globalMatch(text))
            bars.append(QRectF(r.captured(1).toDouble(), r.captured(2).toDouble(), r.captured(3).toDouble(),
                               r.captured(4).toDouble()));
        pages.append(bars);
    }
    return pages;
}

// What the view shows at a point of the chart's own coordinates.
QPoint viewPoint(TForm2& form, const QPointF& chartPoint)
{
    QChart* chart = form.Chart1->chart();
    return form.Chart1->mapFromScene(chart->mapToScene(chartPoint));
}

// Asks the chart for the tip at a point of its view, as the toolkit does when the
// pointer rests; returns the tip shown, or nothing.
std::optional<QString> tipAt(TForm2& form, const QPoint& point)
{
    QWidget* viewport = form.Chart1->viewport();
    // A tip still shown from before fades out over a moment.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(the earlier tip stayed)");
    QHelpEvent help(QEvent::ToolTip, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &help);
    if (!QToolTip::isVisible())
        return std::nullopt;
    return QToolTip::text();
}

// The texts the chart's scene draws, axis numbers among them.
QStringList drawnTexts(TForm2& form)
{
    form.Chart1->RenderToImage();
    QStringList texts;
    for (QGraphicsItem* item : form.Chart1->scene()->items()) {
        if (!item->isVisible())
            continue;
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            texts.append(text->toPlainText());
        else if (auto* simple = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            texts.append(simple->text());
    }
    return texts;
}

// How far the dark pixels of a vertical label reach, from `top` down, around column x.
// Small text is drawn in shades of grey; the axis's ticks (192) and grid (200) are lighter.
int labelLength(const QImage& image, int x, int top)
{
    int first = -1;
    int last = -1;
    for (int y = top; y < image.height(); ++y) {
        for (int dx = -4; dx <= 4; ++dx) {
            if (x + dx >= 0 && x + dx < image.width() && qGray(image.pixel(x + dx, y)) < 160) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
        }
        if (first >= 0 && y - last > 8)
            break; // the gap before the axis title
    }
    return first < 0 ? 0 : last - first + 1;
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
    void thirtyLongNamesAreWholeAndDistinct();
    void longNamesKeepTheirEnds_data();
    void longNamesKeepTheirEnds();
    void valuesGrowDownward();
    void showingAgainWhileShownBuildsOnce();
    void everyShowStartsFromEmptyChart_data();
    void everyShowStartsFromEmptyChart();
    void legendFollowsBoxButEachShowStartsOut();
    void headingOnlyGridOpensEmptyChart();
    void badCellStopsFillingButWindowOpens_data();
    void badCellStopsFillingButWindowOpens();
    void commaDecimalSeparator();
    void axisNumbersUseUserSeparator_data();
    void axisNumbersUseUserSeparator();
    void hoverNamesTheBar_data();
    void hoverNamesTheBar();
    void hiddenLegendGivesItsRoomBack();
    void copyPutsChartImageOnClipboard_data();
    void copyPutsChartImageOnClipboard();
    void unusableClipboardReportsError();
    void contextMenuOffersCopyAndSave();
    void saveImage_data();
    void saveImage();
    void savedImageNamesEveryBar();
    void saveFailureOrCancelWritesNothing();
    void picturesTakeTheNameOfTheChartsWorkbook();
    void barsCanBeOrdered();
    void orderByUnreadableMeanKeepsGridOrder();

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
    m_dialogs.saveRequests.clear();
    m_dialogs.saveAnswers.clear();
    varnel::ui::DialogSeam::install(&m_dialogs);
    m_form = std::make_unique<TForm2>(m_grid);
}

void ChartWindowTest::cleanup()
{
    QToolTip::hideText();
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
    // A legend that lists nothing keeps no room above the plot.
    QVERIFY(!f.Chart1->chart()->legend()->isVisible());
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
    QCOMPARE(BarSeries->Count(), count);
    QCOMPARE(BarSeries->Labels().size(), count);
    for (int i = 0; i < count; ++i) {
        QCOMPARE(BarSeries->Labels()[i], populations[i].name);
        QCOMPARE(BarSeries->Value(i), depressionValue(i));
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
    QTest::newRow("60 bars, all labelled") << 60 << 1;
    QTest::newRow("200 bars, thinned evenly") << 200 << 3;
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
    // Smaller than this the names would no longer be read comfortably.
    QVERIFY2(m_form->Chart1->BottomLabelsFont().pixelSize() >= 8,
             qPrintable(QString::number(m_form->Chart1->BottomLabelsFont().pixelSize())));
    const int top = int(chart->plotArea().bottom()) + 2;
    for (int index : labelled) {
        // The chart fills its view, so chart and image coordinates coincide.
        const int x = qRound(chart->mapToPosition(QPointF(index, 0), BarSeries).x());
        const int length = labelLength(image, x, top);
        const qreal expected = metrics.horizontalAdvance(BarSeries->Labels()[index]);
        QVERIFY2(length > 0, qPrintable(QStringLiteral("no label under bar %1").arg(index)));
        QVERIFY2(length >= 0.85 * expected,
                 qPrintable(QStringLiteral("label of bar %1 is %2 px tall, its text %3 px")
                                .arg(index)
                                .arg(length)
                                .arg(expected)));
    }
}

// Thirty populations whose names differ only at their end: every bar shows its whole
// name, so no two labels read alike.
void ChartWindowTest::thirtyLongNamesAreWholeAndDistinct()
{
    const QList<Population> populations = cultivars(30, QStringLiteral("População Experimental Nº %1"));
    fillGrid(m_grid, populations);
    m_form->show();
    m_form->Chart1->RenderToImage();

    QCOMPARE(m_form->Chart1->VisibleLabelIndexes().size(), 30);
    QSet<QString> seen;
    for (int i = 0; i < 30; ++i) {
        const QString drawn = m_form->Chart1->DrawnLabel(i);
        QCOMPARE(drawn, QStringLiteral("População Experimental Nº %1").arg(i + 1));
        seen.insert(drawn);
    }
    QCOMPARE(seen.size(), 30);
}

void ChartWindowTest::longNamesKeepTheirEnds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("broken"); // else cut in the middle
    const QString longest =
        QStringLiteral("População Experimental de Milho Crioulo da Região Oeste Catarinense Nº 6");
    // One bar has the whole plot's width: the name is broken into lines, not cut.
    QTest::newRow("one bar, broken between words") << 1 << longest << true;
    QTest::newRow("thirty bars, middle cut out") << 30 << longest << false;
    QTest::newRow("one word too long for the band")
        << 1 << QStringLiteral("PopulaçãoExperimentalDeMilhoCriouloDaRegiãoOesteCatarinenseNº6") << false;
}

void ChartWindowTest::longNamesKeepTheirEnds()
{
    QFETCH(int, count);
    QFETCH(QString, name);
    QFETCH(bool, broken);
    QList<Population> populations = cultivars(count);
    populations[0].name = name;
    fillGrid(m_grid, populations);
    m_form->show();
    m_form->Chart1->RenderToImage();

    // About a third of the chart's 461 pixels.
    QCOMPARE(m_form->Chart1->LabelBandExtent(), 153.0);
    const QFontMetricsF metrics(m_form->Chart1->BottomLabelsFont());
    const QStringList lines = m_form->Chart1->LabelLines(0);
    if (broken) {
        // Which words share a line depends on the font; the words themselves do not.
        QCOMPARE(lines.join(u' '), name);
        QVERIFY2(lines.size() >= 2, qPrintable(lines.join(u'|')));
    } else {
        QCOMPARE(lines.size(), 1);
        const QString drawn = lines[0];
        QVERIFY2(drawn.contains(QChar(0x2026)), qPrintable(drawn));
        QCOMPARE(drawn.left(4), name.left(4));
        QCOMPARE(drawn.right(2), name.right(2));
    }
    for (const QString& line : lines)
        QVERIFY2(metrics.horizontalAdvance(line) <= 153.0, qPrintable(line));
    // Its neighbours, short enough, are whole.
    if (count > 1)
        QCOMPARE(m_form->Chart1->DrawnLabel(1), QStringLiteral("Cultivar 2"));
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
    QCOMPARE(BarSeries->Count(), 2); // handed to the chart despite the error
    QCOMPARE(BarSeries->Value(1), -20.0);
}

void ChartWindowTest::commaDecimalSeparator()
{
    varnel::DecimalSeparator::set(u',');
    // As the estimation writes them under a comma locale.
    fillGrid(m_grid, {{"X", "-27,1131"}, {"Y", "4,5000"}});
    m_form->show();
    QVERIFY(m_dialogs.messages.isEmpty());
    QCOMPARE(BarSeries->Count(), 2);
    QCOMPARE(BarSeries->Value(0), -27.1131);
    QCOMPARE(BarSeries->Value(1), 4.5);
}

void ChartWindowTest::axisNumbersUseUserSeparator_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("expected");
    // B% -0.7423 and -0.3: steps of 0.1 from -0.8 to 0.
    QTest::newRow("comma") << QChar(u',') << "-0,7423"
                           << "-0,3000" << QStringList{"-0,8", "-0,7", "-0,6", "-0,5", "-0,4",
                                                       "-0,3", "-0,2", "-0,1", "0"};
    QTest::newRow("full stop") << QChar(u'.') << "-0.7423"
                               << "-0.3000" << QStringList{"-0.8", "-0.7", "-0.6", "-0.5", "-0.4",
                                                           "-0.3", "-0.2", "-0.1", "0"};
}

void ChartWindowTest::axisNumbersUseUserSeparator()
{
    QFETCH(QChar, separator);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, expected);
    varnel::DecimalSeparator::set(separator);
    fillGrid(m_grid, {{"A", first}, {"B", second}});
    m_form->show();

    QCOMPARE(m_form->Chart1->LeftAxisLabels(), expected);
    // What the chart draws, not only what it was told.
    const QStringList drawn = drawnTexts(*m_form);
    for (const QString& label : expected)
        QVERIFY2(drawn.contains(label), qPrintable(label + " not among " + drawn.join(u'|')));
}

// The pointer resting on a bar names it and gives its B% as the grid writes numbers,
// also where the bars are too narrow for their labels.
void ChartWindowTest::hoverNamesTheBar_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("onLabel"); // else on the bar itself
    QTest::addColumn<QString>("expected");
    QTest::newRow("12 bars, on the bar") << 12 << 4 << false << "População Nº 5\nB%: -33,1234";
    QTest::newRow("200 bars, an unlabelled one") << 200 << 1 << false << "População Nº 2\nB%: -12,1234";
    QTest::newRow("200 bars, under a bar") << 200 << 2 << true << "População Nº 3\nB%: -19,1234";
    QTest::newRow("a bar of height 0") << 12 << 11 << true << "Sem depressão\nB%: 0,0000";
}

void ChartWindowTest::hoverNamesTheBar()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(bool, onLabel);
    QFETCH(QString, expected);
    varnel::DecimalSeparator::set(u',');
    QList<Population> populations = cultivars(count, QStringLiteral("População Nº %1"), u',');
    populations[11] = {QStringLiteral("Sem depressão"), QStringLiteral("0,0000")};
    fillGrid(m_grid, populations);
    m_form->show();
    m_form->Chart1->RenderToImage();
    if (count == 200)
        QVERIFY(!m_form->Chart1->VisibleLabelIndexes().contains(1));

    QChart* chart = m_form->Chart1->chart();
    const qreal y =
        onLabel ? chart->plotArea().bottom() + 20 : chart->mapToPosition(QPointF(index, -2), BarSeries).y();
    const qreal x = chart->mapToPosition(QPointF(index, 0), BarSeries).x();
    QCOMPARE(tipAt(*m_form, viewPoint(*m_form, QPointF(x, y))), std::optional<QString>(expected));

    // Above the plot there is no bar to name.
    QCOMPARE(tipAt(*m_form, viewPoint(*m_form, QPointF(x, chart->plotArea().top() - 10))), std::nullopt);
}

void ChartWindowTest::hiddenLegendGivesItsRoomBack()
{
    fillGrid(m_grid, cultivars(5));
    m_form->show();
    m_form->Chart1->RenderToImage();
    const QRectF out = m_form->Chart1->chart()->plotArea();

    m_form->CheckBox1->click();
    m_form->Chart1->RenderToImage();
    const QRectF in = m_form->Chart1->chart()->plotArea();
    // The listed legend takes a line above the plot, at least the marker's 8 pixels.
    QVERIFY2(in.top() >= out.top() + 8, qPrintable(QStringLiteral("%1 %2").arg(in.top()).arg(out.top())));

    m_form->CheckBox1->click();
    m_form->Chart1->RenderToImage();
    QCOMPARE(m_form->Chart1->chart()->plotArea(), out);
}

void ChartWindowTest::contextMenuOffersCopyAndSave()
{
    fillGrid(m_grid, cultivars(12));
    m_form->show();
    QWidget* viewport = m_form->Chart1->viewport();
    const QPoint point(300, 200);
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &request);

    QTRY_VERIFY(m_form->ChartMenu->isVisible());
    QStringList captions;
    for (QAction* action : m_form->ChartMenu->actions())
        if (!action->isSeparator())
            captions.append(action->text());
    QCOMPARE(captions, (QStringList{"Copiar imagem", "Salvar imagem como…", "Ordenar barras"}));
    m_form->ChartMenu->hide();

    // "Copiar imagem" does what "Copiar BMP" does.
    QGuiApplication::clipboard()->clear();
    m_form->CopyImageAction->trigger();
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(713, 461));
    QCOMPARE(m_dialogs.messages.size(), 1);
    QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("Arquivo BMP copiado para\nÁrea de Trasferência"));
}

void ChartWindowTest::saveImage_data()
{
    QTest::addColumn<int>("type"); // the entry chosen in the dialog
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<QSize>("pngSize"); // for PNG files
    QTest::newRow("PNG 1×") << 0 << "chart.png" << QByteArray("\x89PNG") << QSize(713, 461);
    QTest::newRow("PNG 2×") << 1 << "chart.png" << QByteArray("\x89PNG") << QSize(1426, 922);
    QTest::newRow("PNG 4×") << 2 << "chart.png" << QByteArray("\x89PNG") << QSize(2852, 1844);
    QTest::newRow("SVG") << 3 << "chart.svg" << QByteArray("<?xml") << QSize();
    QTest::newRow("PDF") << 4 << "chart.pdf" << QByteArray("%PDF-") << QSize();
    QTest::newRow("typed extension wins") << 1 << "chart.svg" << QByteArray("<?xml") << QSize();
}

void ChartWindowTest::saveImage()
{
    QFETCH(int, type);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, magic);
    QFETCH(QSize, pngSize);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(fileName);
    const QStringList filters{"Imagem PNG 1× (*.png)", "Imagem PNG 2× (*.png)", "Imagem PNG 4× (*.png)",
                              "Imagem SVG (*.svg)", "Documento PDF (*.pdf)"};
    m_dialogs.saveAnswers.push_back(varnel::ui::SaveAnswer{path, filters[type]});
    fillGrid(m_grid, cultivars(12));
    m_form->show();

    m_form->SaveImageAction->trigger();

    QCOMPARE(m_dialogs.saveRequests.size(), 1);
    QCOMPARE(m_dialogs.saveRequests[0].filters, filters);
    QVERIFY(m_dialogs.saveRequests[0].suggestedPath.endsWith(".png"));
    QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.value(0).text));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.startsWith(magic));
    if (pngSize.isValid()) {
        QImage image;
        QVERIFY(image.loadFromData(content, "PNG"));
        QCOMPARE(image.size(), pngSize);
    }
    if (magic == "<?xml") {
        // SVG keeps its texts as texts: every name is there.
        for (int i = 1; i <= 12; ++i)
            QVERIFY(content.contains(QStringLiteral(">Cultivar %1<").arg(i).toUtf8()));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{fileName}); // nothing left beside it
}

// Bars found down one column of a picture: the middle of every run of bar colour.
QList<int> barCentresDown(const QImage& image, int x)
{
    QList<int> centres;
    int start = -1;
    for (int y = 0; y <= image.height(); ++y) {
        const bool bar = y < image.height() && image.pixelColor(x, y) == QColor(104, 104, 192);
        if (bar && start < 0)
            start = y;
        if (!bar && start >= 0) {
            centres.append((start + y - 1) / 2);
            start = -1;
        }
    }
    return centres;
}

// With more bars than the screen has room to name, the saved picture lies them down: a page
// wide, every bar on its own line with its whole name; the PDF runs over A4 pages.
void ChartWindowTest::savedImageNamesEveryBar()
{
    QTemporaryDir dir;
    const QString png = dir.filePath("lista.png");
    const QString pdf = dir.filePath("lista.pdf");
    m_dialogs.saveAnswers.push_back(varnel::ui::SaveAnswer{png, "Imagem PNG 1× (*.png)"});
    m_dialogs.saveAnswers.push_back(varnel::ui::SaveAnswer{pdf, "Documento PDF (*.pdf)"});
    fillGrid(m_grid, cultivars(200));
    m_form->show();
    QVERIFY(m_form->Chart1->ExportsLyingDown());
    m_form->SaveImageAction->trigger();
    m_form->SaveImageAction->trigger();
    QVERIFY2(m_dialogs.messages.isEmpty(), qPrintable(m_dialogs.messages.value(0).text));

    QImage image(png);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), 794); // A4's width at 96 pixels per inch
    // A copy for a person to look at, when VARNEL_TEST_SHOTS names a folder.
    if (const QString shots = qEnvironmentVariable("VARNEL_TEST_SHOTS"); !shots.isEmpty())
        image.save(QDir(shots).filePath(QStringLiteral("chart-200-bars-saved.png")));
    // Each of 200 names needs a line of 11-pixel text.
    QVERIFY2(image.height() >= 200 * 11, qPrintable(QString::number(image.height())));

    // The column just right of the axis crosses every bar, the shortest being 5 units long.
    int axisColumn = -1;
    for (int x = 0; x < image.width() && axisColumn < 0; ++x)
        if (barCentresDown(image, x).size() == 200)
            axisColumn = x;
    QVERIFY(axisColumn > 0);
    const QList<int> centres = barCentresDown(image, axisColumn);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    const QFontMetricsF metrics(arial);
    for (int i = 0; i < 200; ++i) {
        // The name ends just left of the axis; its dark pixels reach back as far as it is long.
        int leftmost = -1;
        for (int x = 0; x < axisColumn - 4 && leftmost < 0; ++x)
            for (int dy = -4; dy <= 4 && leftmost < 0; ++dy)
                if (qGray(image.pixel(x, centres[i] + dy)) < 160)
                    leftmost = x;
        const qreal expected = metrics.horizontalAdvance(QStringLiteral("Cultivar %1").arg(i + 1));
        QVERIFY2(leftmost >= 0 && axisColumn - leftmost >= 0.85 * expected,
                 qPrintable(QStringLiteral("name of bar %1 starts at %2, the axis at %3, its text %4 px")
                                .arg(i)
                                .arg(leftmost)
                                .arg(axisColumn)
                                .arg(expected)));
    }

    // The PDF: A4 pages, as many as the list needs.
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    const int perPage = m_form->Chart1->RowsPerPage();
    QVERIFY(perPage >= 40);
    const int pages = int(content.count("/Type /Page\n")) + int(content.count("/Type /Page\r")) +
                      int(content.count("/Type /Page/")) + int(content.count("/Type /Page "));
    QCOMPARE(pages, (200 + perPage - 1) / perPage);
    QVERIFY2(content.contains("/MediaBox [0 0 595"), content.left(2000).constData());

    // Each page's bars, read from the file: every bar once, in order, one row apart from the
    // same place down each page (title and scale on every one), each page filled to its
    // foot. A4 is 842 points, 1122.7 pixels, tall; the pages keep a 36-pixel margin.
    const QList<QList<QRectF>> pageBars = pdfPageBars(content);
    QCOMPARE(pageBars.size(), pages);
    QVERIFY(!pageBars.isEmpty() && pageBars[0].size() >= 2);
    const qreal pageHeight = 842 * 96.0 / 72;
    const qreal margin = 36;
    const QRectF first = pageBars[0][0];
    const qreal pitch = pageBars[0][1].top() - first.top();
    QVERIFY2(pitch > first.height(), qPrintable(QString::number(pitch)));
    const qreal air = (pitch - first.height()) / 2; // above and below a bar, within its row
    const qreal lengthPerUnit = first.width() / -depressionValue(0);
    int bar = 0;
    for (qsizetype p = 0; p < pageBars.size(); ++p) {
        const QList<QRectF>& bars = pageBars[p];
        QVERIFY(!bars.isEmpty());
        for (qsizetype k = 0; k < bars.size(); ++k, ++bar) {
            const QString where = QStringLiteral("page %1, row %2, bar %3").arg(p + 1).arg(k + 1).arg(bar);
            QVERIFY2(std::abs(bars[k].top() - (first.top() + k * pitch)) < 0.01, qPrintable(where));
            QVERIFY2(bar < 200 && std::abs(bars[k].width() - lengthPerUnit * -depressionValue(bar)) < 0.01,
                     qPrintable(where));
        }
        const qreal rowsEnd = bars.last().bottom() + air;
        QVERIFY2(rowsEnd <= pageHeight - margin, qPrintable(QString::number(rowsEnd)));
        if (p + 1 < pageBars.size()) // no room left for another row
            QVERIFY2(rowsEnd + pitch > pageHeight - margin, qPrintable(QString::number(rowsEnd)));
    }
    QCOMPARE(bar, 200);

    // The window's own chart is left as it was.
    QCOMPARE(m_form->Chart1->RenderToImage().size(), QSize(713, 461));
}

void ChartWindowTest::saveFailureOrCancelWritesNothing()
{
    QTemporaryDir dir;
    fillGrid(m_grid, cultivars(3));
    m_form->show();

    m_form->SaveImageAction->trigger(); // no answer: the user cancelled
    QCOMPARE(m_dialogs.saveRequests.size(), 1);
    QVERIFY(m_dialogs.messages.isEmpty());

    const QString path = dir.filePath("missing folder/chart.png");
    m_dialogs.saveAnswers.push_back(varnel::ui::SaveAnswer{path, "Imagem PNG 1× (*.png)"});
    m_form->SaveImageAction->trigger();
    QCOMPARE(m_dialogs.messages.size(), 1);
    QCOMPARE(m_dialogs.messages[0].icon, MessageIcon::Error);
    QVERIFY2(m_dialogs.messages[0].text.startsWith(
                 QStringLiteral("Não foi possível salvar a imagem \"%1\"").arg(path)),
             qPrintable(m_dialogs.messages[0].text));
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(m_form->isVisible());
    QCOMPARE(BarSeries->Count(), 3);
}

// A chart open across a load keeps the workbook it shows, and its pictures are offered
// under that workbook's name, never the one loaded since.
void ChartWindowTest::picturesTakeTheNameOfTheChartsWorkbook()
{
    QString gridWorkbook = QStringLiteral("/dados/Ensaio milho 2006.xls");
    m_form->GridWorkbookName = [&gridWorkbook] { return gridWorkbook; };
    fillGrid(m_grid, cultivars(3));
    m_form->show();
    gridWorkbook = QStringLiteral("/dados/Ensaio feijão.xlsx");
    m_form->SaveImageAction->trigger(); // cancelled
    QCOMPARE(m_dialogs.saveRequests.size(), 1);
    QCOMPARE(QFileInfo(m_dialogs.saveRequests[0].suggestedPath).fileName(),
             QStringLiteral("Ensaio milho 2006 - gráfico.png"));

    m_form->BitBtn2->click(); // "Fechar"
    m_form->show();
    m_form->SaveImageAction->trigger();
    QCOMPARE(QFileInfo(m_dialogs.saveRequests[1].suggestedPath).fileName(),
             QStringLiteral("Ensaio feijão - gráfico.png"));
}

void ChartWindowTest::barsCanBeOrdered()
{
    // name, B%, u+a; B and D share their B%.
    fillGrid(m_grid, {{"A", "-10.0000", "5.0000"},
                      {"B", "-30.0000", "7.0000"},
                      {"C", "-20.0000", "6.0000"},
                      {"D", "-30.0000", "4.0000"}});
    m_form->show();
    QVERIFY(m_form->OrderGridAction->isChecked());
    QCOMPARE(BarSeries->Labels(), (QStringList{"A", "B", "C", "D"}));

    m_form->OrderDepressionAction->trigger();
    QCOMPARE(BarSeries->Labels(), (QStringList{"B", "D", "C", "A"}));
    QCOMPARE(BarSeries->Value(0), -30.0);
    QCOMPARE(BarSeries->Value(3), -10.0);
    QCOMPARE(m_form->Chart1->DrawnLabel(3), QStringLiteral("A"));
    QCOMPARE(m_form->Chart1->BarToolTip(3), QStringLiteral("A\nB%: -10.0000"));

    m_form->OrderInbredMeanAction->trigger();
    QCOMPARE(BarSeries->Labels(), (QStringList{"B", "C", "A", "D"}));
    QCOMPARE(BarSeries->Value(1), -20.0);

    // The choice holds for the next show.
    m_form->BitBtn2->click();
    m_form->show();
    QVERIFY(m_form->OrderInbredMeanAction->isChecked());
    QCOMPARE(BarSeries->Labels(), (QStringList{"B", "C", "A", "D"}));

    m_form->OrderGridAction->trigger();
    QCOMPARE(BarSeries->Labels(), (QStringList{"A", "B", "C", "D"}));
    QVERIFY(m_dialogs.messages.isEmpty());
}

void ChartWindowTest::orderByUnreadableMeanKeepsGridOrder()
{
    fillGrid(m_grid, {{"A", "-10.0000", "5.0000"}, {"B", "-30.0000", "n/d"}, {"C", "-20.0000", "6.0000"}});
    m_form->show();

    m_form->OrderInbredMeanAction->trigger();

    QCOMPARE(m_dialogs.messages.size(), 1);
    QCOMPARE(m_dialogs.messages[0].text, QStringLiteral("'n/d' is not a valid floating point value."));
    QCOMPARE(BarSeries->Labels(), (QStringList{"A", "B", "C"}));
    QVERIFY(m_form->OrderGridAction->isChecked());
}

void ChartWindowTest::copyPutsChartImageOnClipboard_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("12 bars") << 12;
    QTest::newRow("200 bars: the clipboard picture does not grow") << 200;
}

void ChartWindowTest::copyPutsChartImageOnClipboard()
{
    QFETCH(int, count);
    fillGrid(m_grid, cultivars(count));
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
