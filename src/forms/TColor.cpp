// SPDX-License-Identifier: GPL-3.0-or-later
#include "TColor.h"

#include <QGuiApplication>
#include <QPalette>

QColor toQColor(TColor color)
{
    if ((color >> 24) == 0xFF) {
        // Fetched at each call, so a changed palette counts from the next call on.
        const QPalette palette = QGuiApplication::palette();
        switch (color & 0xFF) {
        case 5: // clWindow
            return palette.color(QPalette::Base);
        case 8: // clWindowText
            return palette.color(QPalette::Text);
        case 15: // clBtnFace
        default:
            return palette.color(QPalette::Button);
        }
    }
    // Red is the lowest byte: clAqua, 0x00FFFF00, gives red 0, green 255, blue 255.
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}
