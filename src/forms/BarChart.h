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

class QBarCategoryAxis;
class QBarSet;
class QValueAxis;

namespace varnel::ui {

class CategoryLabelsItem;

// TColor: red in the lowest byte, green in the next, blue in the third.
QColor colorFromTColor(quint32 tcolor);

// A bar series with one bar per point; every point carries a value, a text label and
// a colour. Qt draws a bar set in one colour, so the series keeps one colour for all
// its bars: the colour of the latest point added.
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
    // the series is attached to.
    void SetShowInLegend(bool show);
    bool ShowInLegend() const { return m_showInLegend; }

signals:
    void pointsChanged();

private:
    void flush();

    QBarSet* m_bars;
    QStringList m_labels;
    QList<qreal> m_pending; // values added since BeginUpdate, not yet in the set
    int m_updateDepth = 0;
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

// The chart control: a QChartView holding the chart, its bottom category axis and its
// left value axis. The bottom axis's labels and title are drawn by an item of our own,
// vertically and aligned with the bars: Qt elides rotated category labels to "..." as
// soon as the bars get narrow, and its category axis refuses duplicate names.
class TChart : public QChartView
{
    Q_OBJECT
public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    QBarCategoryAxis* BottomAxis() const { return m_bottomAxis; }
    QValueAxis* LeftAxis() const { return m_leftAxis; }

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

    QFont BottomLabelsFont() const { return m_labelsFont; }
    // Indexes of the bars whose labels are drawn: all of them unless the bars are
    // narrower than a line of text, then every n-th one.
    QList<int> VisibleLabelIndexes() const;

private:
    void handlePointsChanged();
    void rescaleLeftAxis();
    void updateBottomBand();
    TBarSeries* labelledSeries() const;

    QBarCategoryAxis* m_bottomAxis;
    QValueAxis* m_leftAxis;
    CategoryLabelsItem* m_labelsItem;
    QFont m_labelsFont;
    friend class CategoryLabelsItem;
};

} // namespace varnel::ui
