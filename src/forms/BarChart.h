#pragma once

// A small bar chart in the manner of the old charting component, built on Qt Charts:
// one value axis on the left, one labelled bar per point, category labels that stay
// readable however many bars there are.

#include <QBarSeries>
#include <QChartView>
#include <QColor>
#include <QImage>
#include <QList>
#include <QStringList>

#include <functional>

class QBarSet;
class QCategoryAxis;
class QPainter;
class QValueAxis;

namespace varnel::ui {

class BarsItem;
class CategoryLabelsItem;

// TColor: red in the lowest byte, green in the next, blue in the third.
QColor colorFromTColor(quint32 tcolor);

// A bar series with one bar per point; every point carries a value, a text label and
// a colour. The series keeps one colour for all its bars: the colour of the latest point
// added. Its points are drawn by the chart control, as a few paths whatever their number:
// Qt Charts would make a graphics item of every bar. The bar set only carries the name and
// colour the legend shows.
class TBarSeries : public QBarSeries
{
    Q_OBJECT
public:
    explicit TBarSeries(QObject* owner);

    void AddBar(qreal value, const QString& label, const QColor& color);
    void Clear();
    // Between BeginUpdate and EndUpdate the points are collected and handed to the
    // chart in one go: Qt Charts rebuilds every bar item on each change of a set.
    void BeginUpdate();
    void EndUpdate();

    int Count() const;
    qreal Value(int index) const;
    const QStringList& Labels() const { return m_labels; }
    QColor BarColor() const;
    QBarSet* Bars() const { return m_bars; }

    // Whether the chart's legend lists the series; applied to the legend of the chart
    // the series is attached to. A legend that lists nothing is hidden, so that it
    // gives its room back to the plot.
    void SetShowInLegend(bool show);
    bool ShowInLegend() const { return m_showInLegend; }

signals:
    void pointsChanged();

private:
    void flush();

    QBarSet* m_bars;
    QStringList m_labels;
    QList<qreal> m_values;
    int m_updateDepth = 0;
    bool m_changed = false; // points added or removed since BeginUpdate
    bool m_showInLegend = true;
};

// Keeps a series in update mode for a scope; the points added so far reach the
// chart also when the scope is left by an error.
class SeriesUpdate
{
public:
    explicit SeriesUpdate(TBarSeries* series) : m_series(series) { m_series->BeginUpdate(); }
    ~SeriesUpdate() { m_series->EndUpdate(); }
    SeriesUpdate(const SeriesUpdate&) = delete;
    SeriesUpdate& operator=(const SeriesUpdate&) = delete;

private:
    TBarSeries* m_series;
};

// The chart control: a QChartView holding the chart, its bottom axis (bar i at the value i)
// and its left value axis. The bars are drawn by an item of our own, as a few paths; the
// bottom axis's labels and title by another, vertically and aligned with the bars, as many
// as fit: Qt elides rotated category labels to "..." as soon as the bars get narrow, and its
// category axis refuses duplicate names. The left axis's numbers are written by the program
// too, with the user's decimal separator.
class TChart : public QChartView
{
    Q_OBJECT
public:
    enum class ImageFormat { Png, Svg, Pdf };

    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    QValueAxis* BottomAxis() const { return m_bottomAxis; }
    QValueAxis* LeftAxis() const;

    // The decimal separator of the left axis's numbers.
    void SetDecimalSeparator(QChar separator);
    // The numbers written along the left axis, from its lowest value up.
    QStringList LeftAxisLabels() const;

    // The attached series, in attachment order.
    QList<QAbstractSeries*> SeriesList() const;
    // Detaches every series without destroying it; each is handed to newOwner.
    // Returns the series detached.
    QList<QAbstractSeries*> EmptySeriesList(QObject* newOwner);
    // ParentChart: attaches the series to the chart and its axes and draws it. The
    // series keeps its owner.
    void Attach(TBarSeries* series);

    // The chart as drawn, in an image of the control's size.
    QImage RenderToImage();

    // The font of the bar labels at the control's size: the designed one, or a smaller
    // one down to a floor when the bars are too narrow for a line of it each.
    QFont BottomLabelsFont() const;
    // Indexes of the bars whose labels are drawn: all of them unless the bars are
    // narrower than a line of text at the smallest font, then every n-th one.
    QList<int> VisibleLabelIndexes() const;
    // The lines drawn under a bar: its whole label; when that is longer than the label
    // band, the label broken between words where the bar is wide enough for the lines,
    // else the label with its middle cut out.
    QStringList LabelLines(int index) const;
    // The same lines joined by line feeds.
    QString DrawnLabel(int index) const;
    // How long a label may be drawn: up to about a third of the chart's height.
    qreal LabelBandExtent() const;

    // The bar under a point of the control (the bar, the slot around it or its label),
    // or -1.
    int BarAt(const QPoint& position) const;
    // Text shown when the pointer rests on a bar; by default its label.
    using BarTextFunction = std::function<QString(int index)>;
    void SetBarToolTip(BarTextFunction text) { m_barToolTip = std::move(text); }
    QString BarToolTip(int index) const;

    // The size of a saved picture: the control's height, and a width that leaves every
    // bar room for a line of label text at the designed font.
    QSize ExportSize() const;
    // Draws the chart laid out at the given size, without changing it on screen.
    void Render(QPainter* painter, const QSize& size);
    // Writes the chart at ExportSize() to a file: PNG at scale times its pixels, SVG or
    // PDF. The file appears only once it is complete; throws varnel::Error on failure.
    void SaveImage(const QString& path, ImageFormat format, int scale = 1);

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void handlePointsChanged();
    void rescaleLeftAxis();
    void updateBottomBand();
    void layOutNow();
    TBarSeries* labelledSeries() const;
    qreal barPitch() const;

    QValueAxis* m_bottomAxis;
    QCategoryAxis* m_leftAxis;
    BarsItem* m_barsItem;
    CategoryLabelsItem* m_labelsItem;
    QFont m_labelsFont;
    QChar m_decimalSeparator = u'.';
    BarTextFunction m_barToolTip;
    int m_hoveredBar = -1;
    friend class BarsItem;
    friend class CategoryLabelsItem;
};

} // namespace varnel::ui
