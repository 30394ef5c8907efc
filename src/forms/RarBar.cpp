// SPDX-License-Identifier: GPL-3.0-or-later
#include "RarBar.h"

#include <array>
#include <cmath>
#include <limits>
#include <QFontMetrics>
#include <QPainter>
#include <QPaintEvent>

namespace {

// Rows in published order: Top, Side1, Side2, Empty1, Empty2, EmptyFrame1, EmptyFrame2,
// BottomFrame, Bottom, FilledFrame, Filled, FilledSide1, FilledSide2, EmptyLine, FilledLine.
const std::array<TRarBarScheme, 4> schemes{{
    {{16744576, 14706792, 16744576, 12609640, 14647424, 10512488, 12550272, 6570124, 8011916, 8413344,
      10510496, 8535190, 8931520, 16756912, 13656288},
     8388736}, // rcPurpleBlue, font clPurple
    {{8454016, 6873192, 8454016, 6865000, 8445824, 6856808, 8437632, 4220044, 4225676, 6332576, 6332576,
      3965590, 4753600, 14745568, 6858976},
     16776960}, // rcAcid, font clAqua
    {{16744576, 14706792, 16744576, 12609640, 14647424, 10512488, 12550272, 6589504, 8031296, 8429664,
      10526816, 8558140, 8962120, 16769248, 10018920},
     4755464}, // rcLightGreen
    {{8962120, 8558140, 8962120, 8558140, 8962120, 10512488, 12550272, 13654104, 14702680, 13664384, 14712960,
      14706792, 16744576, 13166984, 13674664},
     8388736}, // rcLightBlue, font clPurple
}};

// The gauge's arithmetic is that of 32-bit integers: differences wrap.
int sub32(int a, int b)
{
    // Unsigned subtraction wraps by definition, whereas signed overflow would be undefined: the
    // lowest int minus 1 gives the highest int.
    return static_cast<int>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

qint64 toInt64(long double value)
{
    // Slightly below 2^63 (about 9.22e18), so that a value passing both tests fits the cast;
    // anything beyond saturates.
    constexpr long double limit = 9.0e18L;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

void polygon(QPainter& painter, TColor fill, TColor outline, std::initializer_list<QPoint> points)
{
    painter.setBrush(toQColor(fill));
    painter.setPen(QPen(toQColor(outline), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawPolygon(std::data(points), int(points.size()));
}

// A flat-capped one-pixel pen leaves out the last pixel, as LineTo does, and a
// zero-length segment draws nothing.
void segment(QPainter& painter, TColor color, QPoint from, QPoint to)
{
    if (from == to)
        return;
    painter.setPen(QPen(toQColor(color), 1, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(from, to);
}

} // namespace

const TRarBarScheme& rarBarScheme(TRBColorScheme scheme)
{
    // A value outside the enumeration falls back to the first scheme instead of reading past the
    // table.
    return schemes[std::size_t(scheme) < schemes.size() ? std::size_t(scheme) : 0];
}

TRarBar::TRarBar(QWidget* owner) : QWidget(owner)
{
    // Stores colours only and draws nothing, so it can run before the gauge has its size.
    setColorScheme(rcPurpleBlue);
    resize(60, 180);
    m_font.setBold(true);
}

TRarBar::~TRarBar() = default;

void TRarBar::setColors(const TRarBarColors& colors)
{
    if (!(m_colors == colors)) {
        m_colors = colors;
        // Picture holds this counter in place of the colours, font and position. Each change must
        // raise it, or the next draw would take the old picture for current; equal colours leave
        // it alone and cost no repaint.
        ++m_styleVersion;
    }
}

void TRarBar::setMin(int value)
{
    m_min = value;
    DrawBar();
}

void TRarBar::setMax(int value)
{
    m_max = value;
    DrawBar();
}

void TRarBar::setProgress(int value)
{
    m_progress = value;
    DrawBar();
}

void TRarBar::setShowPercentage(bool value)
{
    m_showPercentage = value;
    DrawBar();
}

void TRarBar::setFont(const QFont& font)
{
    if (m_font != font) {
        m_font = font;
        ++m_styleVersion;
    }
}

void TRarBar::setColorScheme(TRBColorScheme scheme)
{
    m_colorScheme = scheme;
    const TRarBarScheme& colors = rarBarScheme(scheme);
    setColors(colors.colors);
    setFontColor(colors.fontColor);
}

TRarBar::Picture TRarBar::picture() const
{
    Picture p;
    p.width = width();
    p.height = height();
    p.styleVersion = m_styleVersion;
    p.showPercentage = m_showPercentage;
    // With the initial height of 180 and m_y of 5 this is 170, which leaves a fill range of 160
    // pixels.
    p.innerHeight = sub32(sub32(p.height, m_y), 5);

    const int span = sub32(m_max, m_min);
    const int fillRange = sub32(p.innerHeight, 10);
    // An inner height of exactly 10 leaves no room to fill (the scale would divide by
    // zero): such a gauge shows the empty column and 0%, like one with Max = Min.
    if (p.innerHeight == 0 || span == 0 || fillRange == 0) {
        p.fillHeight = 0;
        p.percent = 0;
    } else {
        // Progress units per pixel: 0 to 100 over 160 pixels gives 0.625, so Progress 50 fills 80
        // pixels.
        const long double scale = static_cast<long double>(span) / fillRange;
        const double rawFill = static_cast<double>(sub32(m_progress, m_min) / scale);
        const double fill = std::nearbyint(rawFill);
        // Taken from the unrounded fill, so a short gauge still shows the right figure: over 10
        // pixels, Progress 33 fills 3 pixels but reads 33%. It is not clamped: Progress 150 reads
        // 150% on a full column.
        p.percent = toInt64(std::nearbyint(rawFill / (static_cast<long double>(fillRange) / 100)));
        p.fillHeight = fill < 0 ? 0 : fill > fillRange ? fillRange : static_cast<int>(fill);
        return p;
    }
    // The clamp also applies to the empty case: a gauge too low for its rhombi ends below 0.
    if (p.fillHeight > fillRange)
        p.fillHeight = fillRange;
    return p;
}

TRarBar::PictureInputs TRarBar::pictureInputs() const
{
    // X, Y, the colours and the font are covered by the style version, so a setter that bypassed
    // it would leave a stale picture.
    return {width(), height(), m_min, m_max, m_progress, m_styleVersion, m_showPercentage};
}

void TRarBar::DrawBar()
{
    // m_drawnFrom starts out empty and so differs from any inputs, which makes the first draw
    // compute its figures.
    if (const PictureInputs inputs = pictureInputs(); inputs != m_drawnFrom) {
        m_drawn = picture();
        m_drawnFrom = inputs;
    }
    // repaint() paints before it returns, without waiting for the event loop. m_hasPainted is
    // needed because m_onScreen holds mere defaults before the first paint. A hidden gauge only
    // updates its figures.
    if (isVisible() && !(m_hasPainted && m_drawn == m_onScreen))
        repaint();
}

void TRarBar::paintEvent(QPaintEvent*)
{
    // Painting can also come from a resize or from being uncovered, without DrawBar, so the
    // figures are worked out afresh and recorded for the next comparison.
    m_drawn = picture();
    m_drawnFrom = pictureInputs();
    QPainter painter(this);
    painter.drawImage(0, 0, render(m_drawn));
    m_onScreen = m_drawn;
    m_hasPainted = true;
}

QImage TRarBar::renderImage() const
{
    // Leaves m_drawn and m_onScreen alone, so it also serves a hidden gauge without affecting
    // later draws.
    return render(picture());
}

QImage TRarBar::render(const Picture& pic) const
{
    if (pic.width <= 0 || pic.height <= 0)
        return {};
    QImage image(pic.width, pic.height, QImage::Format_RGB32);
    image.fill(toQColor(m_color));
    QPainter painter(&image);

    const int X = m_x;
    const int Y = m_y;
    const int H = pic.innerHeight;
    const int F = pic.fillHeight;
    // P is the top rhombus, 30 pixels wide and 10 high; point 1 is its left corner, 2 the back, 3
    // the right and 4 the front. Q is the same at the base, with Q5 as its centre.
    const QPoint P1(X, Y + 5), P2(X + 15, Y), P3(X + 30, Y + 5), P4(X + 15, Y + 10);
    const QPoint Q1(X, Y + H - 5), Q2(X + 15, Y + H - 10), Q3(X + 30, Y + H - 5), Q4(X + 15, Y + H),
        Q5(X + 15, Y + H - 5);
    // The fill surface slides between the two: with F = 0 it coincides with Q, with F = H - 10 it
    // coincides with P. For Y = 5, H = 170 and F = 80 its front corner S4 lies at 95.
    const QPoint S1(X, Y + H - F - 5), S2(X + 15, Y + H - F - 10), S3(X + 30, Y + H - F - 5),
        S4(X + 15, Y + H - F);
    const TRarBarColors& c = m_colors;

    // Returns the colour it leaves the pen in, which outlines the whole-height faces.
    const auto drawEdgeLines = [&] {
        segment(painter, c.EmptyLineColor, P1, S1);
        segment(painter, c.FilledLineColor, S1, Q1);
        segment(painter, c.EmptyLineColor, P4, S4);
        segment(painter, c.FilledLineColor, S4, Q4);
        segment(painter, c.EmptyLineColor, P3, S3);
        segment(painter, c.FilledLineColor, S3, Q3);
        // The top rhombus takes the filled line colour only when the surface has reached it, that
        // is, when the column is full.
        const TColor top = F == H - 10 ? c.FilledLineColor : c.EmptyLineColor;
        segment(painter, top, P1, P2);
        segment(painter, top, P2, P3);
        segment(painter, top, P3, P4);
        segment(painter, top, P4, P1);
        const TColor base = F != 0 ? c.FilledLineColor : c.EmptyLineColor;
        segment(painter, base, Q1, Q4);
        segment(painter, base, Q4, Q3);
        return base;
    };

    // The faces painted next cover these lines, so the lines are drawn again at the end; this call
    // is needed for the pen colour it returns.
    const TColor pen = drawEdgeLines();
    polygon(painter, c.TopColor, pen, {P4, P1, P2, P3});
    polygon(painter, c.SideColor1, pen, {Q4, Q1, P1, P4});
    polygon(painter, c.SideColor2, pen, {Q4, Q3, P3, P4});
    // Painted from back to front: the filled sides reach up to the back corner S2, and the
    // surface, coming last, covers their upper part.
    if (F > 0) {
        polygon(painter, c.FilledSideColor1, c.FilledFrameColor, {Q4, Q1, S1, S2});
        polygon(painter, c.FilledSideColor2, c.FilledFrameColor, {Q4, Q3, S3, S2});
        polygon(painter, c.BottomColor, c.BottomFrameColor, {Q4, Q1, Q2, Q3});
        polygon(painter, c.FilledColor, c.FilledFrameColor, {S4, S1, S2, S3});
    } else {
        // With nothing filled, the base shows as two halves that meet at its centre Q5.
        polygon(painter, c.EmptyColor1, c.EmptyFrameColor1, {Q4, Q1, Q2, Q5});
        polygon(painter, c.EmptyColor2, c.EmptyFrameColor2, {Q4, Q3, Q2, Q5});
    }
    drawEdgeLines();

    if (pic.showPercentage) {
        const QString text = QString::number(pic.percent) + u'%';
        // Measured for the image rather than the screen, so that the width matches the text drawn
        // into it.
        const QFontMetrics metrics(m_font, &image);
        const int h = metrics.height();
        // The label starts 3 pixels right of the column, and its lower edge follows the front
        // corner of the fill surface.
        const QRect cell(X + 33, Y + H - F - h, metrics.horizontalAdvance(text), h);
        painter.fillRect(cell, toQColor(m_color));
        painter.setFont(m_font);
        painter.setPen(toQColor(m_fontColor));
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }
    return image;
}
