// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TColor.h"

#include <QString>
#include <QWidget>
#include <vector>

// A status bar of text panels side by side; the last one reaches the right end.
class TStatusBar : public QWidget
{
    Q_OBJECT
public:
    explicit TStatusBar(QWidget* parent = nullptr);

    // Adds a panel of the given nominal width (ignored for the last panel).
    void addPanel(int width);
    int panelCount() const { return int(m_panels.size()); }
    const QString& panelText(int panel) const { return m_panels.at(std::size_t(panel)).text; }
    void setPanelText(int panel, const QString& text);
    // Where a panel lies inside the bar, bevel included.
    QRect panelRect(int panel) const;

    TColor Color() const { return m_color; }
    void setColor(TColor color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Panel
    {
        int width;
        QString text;
    };
    std::vector<Panel> m_panels;
    TColor m_color = clBtnFace;
};
