// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusBar.h"

#include <QPainter>

namespace {
constexpr int panelGap = 2; // between panels and around them
}

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent)
{
    // Promises Qt that paintEvent covers every pixel, so no background is erased first; the full
    // fill there has to stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TStatusBar::addPanel(int width)
{
    m_panels.push_back({width, {}});
    // The whole bar, since the panel that was last until now shrinks to its nominal width.
    update();
}

void TStatusBar::setPanelText(int panel, const QString& text)
{
    // Throws std::out_of_range for a panel that addPanel has not made yet.
    Panel& target = m_panels.at(std::size_t(panel));
    // Setting the same text again and again costs no repaint.
    if (target.text == text)
        return;
    target.text = text;
    update(panelRect(panel));
}

void TStatusBar::setColor(TColor color)
{
    m_color = color;
    update();
}

QRect TStatusBar::panelRect(int panel) const
{
    int left = 0;
    for (int i = 0; i < panel; ++i)
        left += m_panels[std::size_t(i)].width;
    const bool last = panel + 1 == panelCount();
    const int right = last ? width() : left + m_panels[std::size_t(panel)].width;
    // QRect counts both corners as inside, hence the -1. In a bar 721 wide and 24 high with panels
    // of 450 and 50, they span x 0 to 447 and 450 to 718, both y 2 to 23.
    return QRect(QPoint(left, panelGap), QPoint(right - panelGap - 1, height() - 1));
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(m_color));
    const QColor shadow = palette().color(QPalette::Mid);
    const QColor light = palette().color(QPalette::Light);
    painter.setFont(font());
    for (int i = 0; i < panelCount(); ++i) {
        const QRect r = panelRect(i);
        // A sunken bevel, as the classic panels have.
        painter.setPen(shadow);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(light);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect textArea = r.adjusted(2, 1, -1, -1);
        // The clip must end with this panel, or the next bevel would be cut away.
        painter.save();
        painter.setClipRect(textArea);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_panels[std::size_t(i)].text);
        painter.restore();
    }
}
