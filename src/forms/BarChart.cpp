#include "BarChart.h"

#include "core/Errors.h"
#include "core/NumberText.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <QToolTip>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace varnel::ui {
namespace {

constexpr qreal kLabelGap = 4;     // between the plot area and the labels' ends
constexpr qreal kTitleGap = 6;     // between the labels and the axis title, and below it
constexpr int kLabelPixels = 11;   // the designed label font
constexpr int kMinLabelPixels = 8; // smaller would no longer be read comfortably
constexpr qreal kExportAir = 1.2;  // a saved picture leaves this much air between labels
const QColor kWallColor(192, 192, 192);

QFont labelFont(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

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
    if (m_bars->color() != color) {
        m_bars->setColor(color);
        m_bars->setBorderColor(color);
    }
    m_values.append(value);
    m_changed = true;
    if (m_updateDepth == 0)
        flush();
}

void TBarSeries::Clear()
{
    m_labels.clear();
    m_values.clear();
    m_changed = true;
    if (m_updateDepth == 0)
        flush();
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
    m_changed = false;
    emit pointsChanged();
}

int TBarSeries::Count() const
{
    return int(m_values.size());
}

qreal TBarSeries::Value(int index) const
{
    return m_values.value(index);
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
        // A legend with no marker left would still keep its room above the plot.
        // (A marker inside a hidden legend reads as hidden, so ask the series.)
        bool anyShown = false;
        for (QAbstractSeries* series : owner->series()) {
            const auto* bars = qobject_cast<TBarSeries*>(series);
            anyShown = anyShown || !bars || bars->ShowInLegend();
        }
        owner->legend()->setVisible(anyShown);
        // The legend does not lay itself out again when a marker appears or goes.
        if (QGraphicsLayout* layout = owner->legend()->layout())
            layout->invalidate();
    }
}

// ---------------------------------------------------------------------------------
// Draws the bars of the labelled series: each bar a rectangle from 0 to its value, 0.7 of
// its slot wide. Where the slots are narrower than a pixel, the bars falling on one pixel
// column are drawn as the one rectangle that covers them all, so a picture of 100,000 bars
// costs what one of the plot's width does. The rectangles are drawn in one call (one path
// of them all would cost the rasteriser far more).
class BarsItem : public QGraphicsItem
{
public:
    BarsItem(TChart* view, QChart* chart) : QGraphicsItem(chart), m_view(view), m_chart(chart)
    {
        setZValue(5);
        setAcceptedMouseButtons(Qt::NoButton);
    }

    QRectF boundingRect() const override { return m_chart->plotArea(); }
    void plotAreaChanged()
    {
        prepareGeometryChange();
        update();
    }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        TBarSeries* series = m_view->labelledSeries();
        const QRectF plot = m_chart->plotArea();
        const int count = series ? series->Count() : 0;
        if (count == 0 || plot.isEmpty())
            return;
        const QValueAxis* left = m_view->m_leftAxis;
        const qreal low = left->min();
        const qreal high = left->max();
        if (!(high > low))
            return;
        // Values grow downwards when the axis is reversed.
        const auto yOf = [&](qreal value) {
            const qreal t = (value - low) / (high - low);
            return left->isReverse() ? plot.top() + t * plot.height() : plot.bottom() - t * plot.height();
        };
        const qreal zero = yOf(std::clamp<qreal>(0, low, high));
        const qreal pitch = plot.width() / count;
        QList<QRectF> bars;
        bars.reserve(std::min(count, int(std::ceil(plot.width())) + 1));
        if (pitch >= 1) {
            const qreal width = pitch * kBarWidth;
            for (int index = 0; index < count; ++index) {
                const qreal y = yOf(std::clamp(series->Value(index), low, high));
                const qreal x = plot.left() + (index + 0.5) * pitch - width / 2;
                bars.append(QRectF(QPointF(x, std::min(y, zero)), QPointF(x + width, std::max(y, zero))));
            }
        } else {
            // One rectangle per pixel column, from the lowest to the highest bar end on it.
            const int columns = int(std::ceil(plot.width()));
            std::vector<qreal> top(size_t(columns), zero), bottom(size_t(columns), zero);
            for (int index = 0; index < count; ++index) {
                const int column = std::min(int((index + 0.5) * pitch), columns - 1);
                const qreal y = yOf(std::clamp(series->Value(index), low, high));
                top[size_t(column)] = std::min(top[size_t(column)], y);
                bottom[size_t(column)] = std::max(bottom[size_t(column)], y);
            }
            for (int column = 0; column < columns; ++column)
                if (bottom[size_t(column)] > top[size_t(column)])
                    bars.append(QRectF(plot.left() + column, top[size_t(column)], 1,
                                       bottom[size_t(column)] - top[size_t(column)]));
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(series->BarColor());
        painter->drawRects(bars);
    }

    static constexpr qreal kBarWidth = 0.7;

private:
    TChart* m_view;
    QChart* m_chart;
};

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
            const QFont font = m_view->BottomLabelsFont();
            const QFontMetricsF metrics(font);
            painter->setFont(font);
            painter->setPen(Qt::black);
            const qreal baseline = (metrics.ascent() - metrics.descent()) / 2;
            for (int index : m_view->VisibleLabelIndexes()) {
                const QStringList lines = m_view->LabelLines(index);
                const qreal x = m_chart->mapToPosition(QPointF(index, 0), series).x();
                // Lines side by side, centred on the bar, each ending at the axis.
                qreal offset = -(lines.size() - 1) * metrics.height() / 2;
                for (const QString& text : lines) {
                    painter->save();
                    painter->translate(x + offset, top);
                    painter->rotate(-90);
                    painter->drawText(QPointF(-metrics.horizontalAdvance(text), baseline), text);
                    painter->restore();
                    offset += metrics.height();
                }
            }
        }

        const QValueAxis* axis = m_view->m_bottomAxis;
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
    : QChartView(new QChart(), parent), m_bottomAxis(new QValueAxis()), m_leftAxis(new QCategoryAxis()),
      m_labelsFont(labelFont(kLabelPixels))
{
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::white);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    QChart* c = chart();
    c->layout()->setContentsMargins(0, 0, 0, 0);
    c->setAnimationOptions(QChart::NoAnimation);
    c->setBackgroundRoundness(0);
    c->setDropShadowEnabled(false);
    c->setBackgroundPen(Qt::NoPen);
    c->setPlotAreaBackgroundVisible(false);
    c->legend()->setVisible(false); // until a series is listed in it

    // The walls: flat silver lines along the left and bottom edges of the plot.
    m_bottomAxis->setLabelsVisible(false);
    m_bottomAxis->setTitleVisible(false);
    m_bottomAxis->setGridLineVisible(false);
    m_bottomAxis->setMinorGridLineVisible(false);
    m_bottomAxis->setTickCount(2);
    m_bottomAxis->setRange(-0.5, 0.5);
    m_bottomAxis->setLinePen(QPen(kWallColor, 2));
    c->addAxis(m_bottomAxis, Qt::AlignBottom);

    // Qt formats value labels with a C format, always with a full stop; the category
    // axis takes the label texts from us and puts each at its value.
    m_leftAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_leftAxis->setLabelsFont(m_labelsFont);
    m_leftAxis->setLabelsBrush(Qt::black);
    m_leftAxis->setLinePen(QPen(kWallColor, 2));
    m_leftAxis->setGridLinePen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
    m_leftAxis->setRange(0, 1);
    c->addAxis(m_leftAxis, Qt::AlignLeft);
    rescaleLeftAxis();

    m_barsItem = new BarsItem(this, c);
    m_labelsItem = new CategoryLabelsItem(this, c);
    connect(c, &QChart::plotAreaChanged, this, [this] {
        updateBottomBand();
        m_barsItem->plotAreaChanged();
        m_labelsItem->update();
    });
    connect(m_bottomAxis, &QAbstractAxis::titleFontChanged, this, &TChart::updateBottomBand);
    updateBottomBand();
}

TChart::~TChart() = default;

QValueAxis* TChart::LeftAxis() const
{
    return m_leftAxis;
}

void TChart::SetDecimalSeparator(QChar separator)
{
    if (separator == m_decimalSeparator)
        return;
    m_decimalSeparator = separator;
    rescaleLeftAxis();
}

QStringList TChart::LeftAxisLabels() const
{
    return m_leftAxis->categoriesLabels();
}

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
    chart()->legend()->setVisible(false); // nothing left to list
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

void TChart::layOutNow()
{
    // Bring pending layout work (legend, axes) up to date before drawing. A new plot
    // area can change the label band, which moves the plot once more.
    for (int round = 0; round < 3; ++round) {
        const QRectF before = chart()->plotArea();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QGraphicsLayout* layout = chart()->layout())
            layout->activate();
        if (chart()->plotArea() == before)
            break;
    }
}

QImage TChart::RenderToImage()
{
    layOutNow();
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QWidget::render(&image);
    return image;
}

qreal TChart::barPitch() const
{
    TBarSeries* series = labelledSeries();
    const int count = series ? series->Count() : 0;
    if (count == 0)
        return 0;
    // The category axis spreads its slots evenly over the plot's width.
    return chart()->plotArea().width() / count;
}

QFont TChart::BottomLabelsFont() const
{
    const qreal pitch = barPitch();
    for (int pixels = kLabelPixels; pixels > kMinLabelPixels; --pixels) {
        const QFont font = labelFont(pixels);
        if (pitch <= 0 || QFontMetricsF(font).height() <= pitch)
            return font;
    }
    return labelFont(kMinLabelPixels);
}

QList<int> TChart::VisibleLabelIndexes() const
{
    QList<int> indexes;
    TBarSeries* series = labelledSeries();
    const int count = series ? series->Count() : 0;
    if (count == 0)
        return indexes;
    int step = 1;
    const qreal pitch = barPitch();
    const qreal lineHeight = QFontMetricsF(BottomLabelsFont()).height();
    if (pitch > 0 && pitch < lineHeight)
        step = int(std::ceil(lineHeight / pitch));
    for (int index = 0; index < count; index += step)
        indexes.append(index);
    return indexes;
}

qreal TChart::LabelBandExtent() const
{
    return std::floor(height() / 3.0);
}

QStringList TChart::LabelLines(int index) const
{
    TBarSeries* series = labelledSeries();
    if (!series || index < 0 || index >= series->Count())
        return {};
    const QString label = series->Labels().value(index);
    const QFontMetricsF metrics(BottomLabelsFont());
    const qreal extent = m_labelsItem->labelExtent();
    if (metrics.horizontalAdvance(label) <= extent)
        return {label};

    // A wide bar has room for a long name on several lines, broken between words.
    const int maxLines = int(barPitch() / metrics.height());
    if (maxLines >= 2) {
        QStringList lines;
        QString line;
        for (const QString& word : label.split(u' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + u' ' + word;
            if (line.isEmpty() || metrics.horizontalAdvance(longer) <= extent) {
                line = longer;
            } else {
                lines.append(line);
                line = word;
            }
        }
        if (!line.isEmpty())
            lines.append(line);
        const bool fits =
            lines.size() <= maxLines && std::all_of(lines.cbegin(), lines.cend(), [&](const QString& text) {
                return metrics.horizontalAdvance(text) <= extent;
            });
        if (fits)
            return lines;
    }
    // The ends of a name tell populations apart ("Nº 1", "Nº 6"), so a long one loses
    // its middle.
    return {metrics.elidedText(label, Qt::ElideMiddle, extent)};
}

QString TChart::DrawnLabel(int index) const
{
    return LabelLines(index).join(u'\n');
}

int TChart::BarAt(const QPoint& position) const
{
    TBarSeries* series = labelledSeries();
    const int count = series ? series->Count() : 0;
    const QRectF plot = chart()->plotArea();
    if (count == 0 || plot.isEmpty())
        return -1;
    const QPointF point = chart()->mapFromScene(mapToScene(position));
    const qreal labelsBottom = plot.bottom() + kLabelGap + m_labelsItem->labelExtent();
    if (point.x() < plot.left() || point.x() >= plot.right() || point.y() < plot.top() ||
        point.y() > labelsBottom)
        return -1;
    const int index = int((point.x() - plot.left()) / (plot.width() / count));
    return std::clamp(index, 0, count - 1);
}

QString TChart::BarToolTip(int index) const
{
    TBarSeries* series = labelledSeries();
    if (!series || index < 0 || index >= series->Count())
        return QString();
    return m_barToolTip ? m_barToolTip(index) : series->Labels().value(index);
}

bool TChart::viewportEvent(QEvent* event)
{
    // Bars too narrow for their names on screen are still told apart by pointing. The
    // scene would answer a tip request itself, with no text, and so hide ours.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        m_hoveredBar = BarAt(help->pos());
        if (m_hoveredBar >= 0)
            QToolTip::showText(help->globalPos(), BarToolTip(m_hoveredBar), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QChartView::viewportEvent(event);
}

void TChart::mouseMoveEvent(QMouseEvent* event)
{
    QChartView::mouseMoveEvent(event);
    // A tip already shown follows the pointer from bar to bar at once.
    if (!QToolTip::isVisible())
        return;
    const int index = BarAt(event->position().toPoint());
    if (index == m_hoveredBar)
        return;
    m_hoveredBar = index;
    if (index >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), BarToolTip(index), viewport());
    else
        QToolTip::hideText();
}

void TChart::leaveEvent(QEvent* event)
{
    QChartView::leaveEvent(event);
    m_hoveredBar = -1;
}

QSize TChart::ExportSize() const
{
    const_cast<TChart*>(this)->layOutNow();
    TBarSeries* series = labelledSeries();
    const int count = series ? series->Count() : 0;
    const qreal besidePlot = width() - chart()->plotArea().width();
    const qreal pitch = QFontMetricsF(m_labelsFont).height() * kExportAir;
    return QSize(std::max(width(), int(std::ceil(besidePlot + count * pitch))), height());
}

void TChart::Render(QPainter* painter, const QSize& size)
{
    layOutNow();
    QChart* c = chart();
    const QSizeF shown = c->size();
    c->resize(size);
    layOutNow();
    painter->fillRect(QRect(QPoint(), size), Qt::white);
    scene()->render(painter, QRectF(QPointF(), size), QRectF(c->pos(), size));
    c->resize(shown);
    layOutNow();
}

void TChart::SaveImage(const QString& path, ImageFormat format, int scale)
{
    auto failure = [&path](const QString& reason) {
        return varnel::Error(QStringLiteral("Não foi possível salvar a imagem \"%1\": %2").arg(path, reason));
    };
    const QSize size = ExportSize();
    // Written beside the target and renamed over it when complete: a failed save never
    // leaves a half-written picture or spoils the file that was there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw failure(file.errorString());

    switch (format) {
    case ImageFormat::Png: {
        scale = std::max(scale, 1);
        QImage image(size * scale, QImage::Format_RGB32);
        if (image.isNull())
            throw failure(QStringLiteral("a imagem seria grande demais na escala %1×").arg(scale));
        image.setDevicePixelRatio(scale);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        Render(&painter, size);
        painter.end();
        if (!image.save(&file, "PNG"))
            throw failure(file.errorString().isEmpty() ? QStringLiteral("erro ao gravar")
                                                       : file.errorString());
        break;
    }
    case ImageFormat::Svg: {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(size);
        generator.setViewBox(QRect(QPoint(), size));
        generator.setTitle(chart()->title());
        QPainter painter;
        if (!painter.begin(&generator))
            throw failure(file.errorString());
        painter.setRenderHint(QPainter::Antialiasing);
        Render(&painter, size);
        painter.end();
        break;
    }
    case ImageFormat::Pdf: {
        // One page of the picture's size, a pixel counted as at 96 dots per inch.
        constexpr int kDpi = 96;
        QPdfWriter writer(&file);
        writer.setResolution(kDpi);
        writer.setPageSize(QPageSize(QSizeF(size) * 72.0 / kDpi, QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setTitle(chart()->title());
        QPainter painter;
        if (!painter.begin(&writer))
            throw failure(file.errorString());
        painter.setRenderHint(QPainter::Antialiasing);
        Render(&painter, size);
        painter.end();
        break;
    }
    }
    if (!file.commit())
        throw failure(file.errorString());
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
    // Bar i stands at the value i of the bottom axis, in a slot one unit wide; the names,
    // which may repeat or be empty, are drawn by the labels item.
    m_bottomAxis->setRange(-0.5, std::max(count, 1) - 0.5);
    m_hoveredBar = -1;
    rescaleLeftAxis();
    updateBottomBand();
    m_barsItem->update();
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
    const qint64 first = qint64(std::floor(low / step));
    const qint64 last = qint64(std::ceil(high / step));

    const QStringList old = m_leftAxis->categoriesLabels();
    for (const QString& label : old)
        m_leftAxis->remove(label);
    m_leftAxis->setRange(first * step, last * step);
    m_leftAxis->setStartValue(first * step);
    for (qint64 k = first; k <= last; ++k)
        m_leftAxis->append(varnel::formatGeneral(k * step, m_decimalSeparator), k * step);
}

void TChart::updateBottomBand()
{
    qreal extent = 0;
    if (TBarSeries* series = labelledSeries()) {
        // Only the labels that are drawn need room; no more than the band can give.
        const QFontMetricsF metrics(BottomLabelsFont());
        const qreal most = LabelBandExtent();
        const QStringList& labels = series->Labels();
        for (int index : VisibleLabelIndexes()) {
            extent = std::max(extent, metrics.horizontalAdvance(labels.value(index)));
            if (extent >= most)
                break;
        }
    }
    extent = std::min(extent, LabelBandExtent());
    if (extent != m_labelsItem->labelExtent())
        m_labelsItem->setLabelExtent(extent);
    const qreal titleHeight = QFontMetricsF(m_bottomAxis->titleFont()).height();
    const int band = int(std::ceil(kLabelGap + extent + kTitleGap + titleHeight + kTitleGap));
    const QMargins margins(8, 8, 16, band);
    if (chart()->margins() != margins)
        chart()->setMargins(margins);
}

} // namespace varnel::ui
