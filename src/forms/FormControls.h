// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPushButton>
#include <QRect>
#include <QString>

// Small builders shared by the windows, which lay their controls out at fixed pixel positions.
namespace varnel::ui {

// A font given by its character height in pixels, as the window descriptions give it.
inline QFont pixelFont(const QString& family, int pixelSize, bool bold = false)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A command button with the hand-pointer cursor.
inline QPushButton* commandButton(const QString& caption, const QRect& geometry, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace varnel::ui
