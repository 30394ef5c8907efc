#include "BarChart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QLegend>
#include <QLegendMarker>
#include <QPainter>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnel::ui {
namespace {

constexpr qreal kLabelGap = 4;         // between the plot area and the labels' ends
constexpr qreal kTitleGap = 6;         // between the labels and the axis title, and below it
constexpr qreal kMaxLabelExtent = 130; // longer names are elided rather than squeezing the plot
const QColor kWallColor(192, 192, 192);

} // namespace

QColor colorFromTColor(quint32 tcolor)
{
    return QColor(int(tcolor & 0xFF), int((tcolor >> 8) & 0xFF), int((tcolor >> 16) & 0xFF));
}

// ---------------------------------------------------------------------------------
TBarSeries::TBarSeries(QObject* owner) : QBarSeries(owner), m_bars(new QBarSet(QString()))
{
    // The set exists before the series is attached, so the legend knows its marker
    // from the start and taking the series out of the legend covers it.
    append(m_bars);
    setBarWidth(0.7);
    connect(this, &QAbstractSeries::nameChanged, this, [this] { m_bars->setLabel(name()); });
}

void TBarSeries::AddBar(qreal value, const QString& label, const QColor& color)
{
    m_labels.append(label);
    m_bars->setColor(color);
    m_bars->setBorderColor(color); // flat bars: an outline would darken narrow ones
    m_pending.append(value);
    if (m_updateDepth == 0)
        flush();
}

void TBarSeries::Clear()
{
    m_labels.clear();
    m_pending.clear();
    m_bars->remove(0, m_bars->count());
    if (m_updateDepth == 0)
        emit pointsChanged();
}

void TBarSeries::BeginUpdate()
{
    ++m_updateDepth;
}

void TBarSeries::EndUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        flush();
}

void TBarSeries::flush()
{
    if (!m_pending.isEmpty())
        m_bars->append(std::exchange(m_pending, {}));
    emit pointsChanged();
}

int TBarSeries::Count() const
{
    return int(m_bars->count() + m_pending.size());
}

qreal TBarSeries::Value(int index) const
{
    return index < m_bars->count() ? m_bars->at(index) : m_pending.value(index - m_bars->count());
}

QColor TBarSeries::BarColor() const
{
    return m_bars->color();
}

void TBarSeries::SetShowInLegend(bool show)
{
    m_showInLegend = show;
    if (QChart* owner = chart()) {
        const QList<QLegendMarker*> markers = owner->legend()->markers(this);
        for (QLegendMarker* marker : markers)
            marker->setVisible(show);
        // The legend does not lay itself out again when a marker appears or goes, so
        // an emptied legend would keep no room for the marker.
        if (QGraphicsLayout* layout = owner->legend()->layout())
            layout->invalidate();
    }
}

// ---------------------------------------------------------------------------------
// Draws the bottom axis's labels, one per bar, turned to read upwards with their end
// at the axis, then the axis title under them. Positions come from the chart's own
// mapping, so they follow the bars whatever the layout does.
class CategoryLabelsItem : public QGraphicsItem
{
public:
    CategoryLabelsItem(TChart* view, QChart* chart) : QGraphicsItem(chart), m_view(view), m_chart(chart)
    {
        setZValue(10);
        setAcceptedMouseButtons(Qt::NoButton);
    }

    void setLabelExtent(qreal extent)
    {
        prepareGeometryChange();
        m_labelExtent = extent;
    }
    qreal labelExtent() const { return m_labelExtent; }

    QRectF boundingRect() const override { return m_chart->rect(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF plot = m_chart->plotArea();
        if (plot.isEmpty())
            return;
        const qreal top = plot.bottom() + kLabelGap;

        if (TBarSeries* series = m_view->labelledSeries()) {
            const QFontMetricsF metrics(m_view->m_labelsFont);
            painter->setFont(m_view->m_labelsFont);
            painter->setPen(Qt::black);
            const qreal baseline = (metrics.ascent() - metrics.descent()) / 2;
            const QStringList& labels = series->Labels();
            for (int index : m_view->VisibleLabelIndexes()) {
                const QString text = metrics.elidedText(labels.value(index), Qt::ElideRight, m_labelExtent);
                const qreal x = m_chart->mapToPosition(QPointF(index, 0), series).x();
                painter->save();
                painter->translate(x, top);
                painter->rotate(-90);
                painter->drawText(QPointF(-metrics.horizontalAdvance(text), baseline), text);
                painter->restore();
            }
        }

        const QBarCategoryAxis* axis = m_view->m_bottomAxis;
        painter->setFont(axis->titleFont());
        painter->setPen(axis->titleBrush().color());
        const qreal titleHeight = QFontMetricsF(axis->titleFont()).height();
        const QRectF titleRect(plot.left(), top + m_labelExtent + kTitleGap, plot.width(), titleHeight);
        painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop, axis->titleText());
    }

private:
    TChart* m_view;
    QChart* m_chart;
    qreal m_labelExtent = 0;
};

// ---------------------------------------------------------------------------------
TChart::TChart(QWidget* parent)
    : QChartView(new QChart(), parent), m_bottomAxis(new QBarCategoryAxis()), m_leftAxis(new QValueAxis())
{
    m_labelsFont.setFamily(QStringLiteral("Arial"));
    m_labelsFont.setPixelSize(11);

    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::white);
    QChart* c = chart();
    c->layout()->setContentsMargins(0, 0, 0, 0);
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundRoundness(0);
    c->setDropShadowEnabled(false);
    c->setBackgroundPen(Qt::NoPen);
    c->setPlotAreaBackgroundVisible(false);

    // The walls: flat silver lines along the left and bottom edges of the plot.
    m_bottomAxis->setLabelsVisible(false);
    m_bottomAxis->setTitleVisible(false);
    m_bottomAxis->setGridLineVisible(false);
    m_bottomAxis->setLinePen(QPen(kWallColor, 2));
    c->addAxis(m_bottomAxis, Qt::AlignBottom);

    m_leftAxis->setLabelFormat(QStringLiteral("%g"));
    m_leftAxis->setLabelsFont(m_labelsFont);
    m_leftAxis->setLabelsBrush(Qt::black);
    m_leftAxis->setLinePen(QPen(kWallColor, 2));
    m_leftAxis->setGridLinePen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    m_leftAxis->setTickType(QValueAxis::TicksDynamic);
    m_leftAxis->setRange(0, 1);
    c->addAxis(m_leftAxis, Qt::AlignLeft);

    m_labelsItem = new CategoryLabelsItem(this, c);
    connect(c, &QChart::plotAreaChanged, this, [this] { m_labelsItem->update(); });
    connect(m_bottomAxis, &QAbstractAxis::titleFontChanged, this, &TChart::updateBottomBand);
    updateBottomBand();
}

TChart::~TChart() = default;

QList<QAbstractSeries*> TChart::SeriesList() const
{
    return chart()->series();
}

QList<QAbstractSeries*> TChart::EmptySeriesList(QObject* newOwner)
{
    const QList<QAbstractSeries*> attached = chart()->series();
    for (QAbstractSeries* series : attached) {
        disconnect(series, nullptr, this, nullptr);
        chart()->removeSeries(series);
        series->setParent(newOwner);
    }
    handlePointsChanged();
    return attached;
}

void TChart::Attach(TBarSeries* series)
{
    // Qt's chart takes the series over; the program keeps it owned by whoever made it.
    QObject* owner = series->parent();
    chart()->addSeries(series);
    series->setParent(owner);
    series->SetShowInLegend(series->ShowInLegend());
    series->attachAxis(m_bottomAxis);
    series->attachAxis(m_leftAxis);
    connect(series, &TBarSeries::pointsChanged, this, &TChart::handlePointsChanged);
    handlePointsChanged();
}

QImage TChart::RenderToImage()
{
    // Bring pending layout work (legend, axes) up to date before drawing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QWidget::render(&image);
    return image;
}

QList<int> TChart::VisibleLabelIndexes() const
{
    QList<int> indexes;
    TBarSeries* series = labelledSeries();
    const int count = series ? series->Count() : 0;
    if (count == 0)
        return indexes;
    int step = 1;
    if (count > 1) {
        const qreal pitch = std::abs(chart()->mapToPosition(QPointF(1, 0), series).x() -
                                     chart()->mapToPosition(QPointF(0, 0), series).x());
        // A little air between neighbouring labels keeps them apart when thinned.
        const qreal labelPitch = QFontMetricsF(m_labelsFont).height() * 1.2;
        if (pitch > 0 && pitch < labelPitch)
            step = int(std::ceil(labelPitch / pitch));
    }
    for (int index = 0; index < count; index += step)
        indexes.append(index);
    return indexes;
}

TBarSeries* TChart::labelledSeries() const
{
    const QList<QAbstractSeries*> attached = chart()->series();
    for (QAbstractSeries* series : attached)
        if (auto* bars = qobject_cast<TBarSeries*>(series))
            return bars;
    return nullptr;
}

void TChart::handlePointsChanged()
{
    TBarSeries* series = labelledSeries();
    const int count = series ? series->Count() : 0;
    // The category axis only sets the bar slots; the real names, which may repeat
    // or be empty, are drawn by the labels item.
    if (m_bottomAxis->count() > count)
        m_bottomAxis->clear();
    QStringList keys;
    for (int index = m_bottomAxis->count(); index < count; ++index)
        keys.append(QString::number(index));
    if (!keys.isEmpty())
        m_bottomAxis->append(keys);
    rescaleLeftAxis();
    updateBottomBand();
    m_labelsItem->update();
}

void TChart::rescaleLeftAxis()
{
    TBarSeries* series = labelledSeries();
    qreal low = 0;
    qreal high = 0;
    for (int index = 0, count = series ? series->Count() : 0; index < count; ++index) {
        low = std::min(low, series->Value(index));
        high = std::max(high, series->Value(index));
    }
    if (low == high)
        high = low + 1;
    // About eight labelled steps of 1, 2 or 5 times a power of ten, from a multiple of
    // the step so that 0 is always labelled.
    const qreal rough = (high - low) / 8;
    const qreal magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const qreal fraction = rough / magnitude;
    const qreal step = magnitude * (fraction <= 1 ? 1 : fraction <= 2 ? 2 : fraction <= 5 ? 5 : 10);
    m_leftAxis->setRange(std::floor(low / step) * step, std::ceil(high / step) * step);
    m_leftAxis->setTickAnchor(0);
    m_leftAxis->setTickInterval(step);
}

void TChart::updateBottomBand()
{
    qreal extent = 0;
    if (TBarSeries* series = labelledSeries()) {
        const QFontMetricsF metrics(m_labelsFont);
        for (const QString& label : series->Labels())
            extent = std::max(extent, metrics.horizontalAdvance(label));
    }
    extent = std::min(extent, kMaxLabelExtent);
    m_labelsItem->setLabelExtent(extent);
    const qreal titleHeight = QFontMetricsF(m_bottomAxis->titleFont()).height();
    const int band = int(std::ceil(kLabelGap + extent + kTitleGap + titleHeight + kTitleGap));
    chart()->setMargins(QMargins(8, 8, 16, band));
}

} // namespace varnel::ui
