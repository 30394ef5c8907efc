// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <QColor>

// A colour as the window descriptions give it: red in the lowest byte, then green, then
// blue. A value whose top byte is 0xFF names a system colour (its low byte is the index).
using TColor = std::uint32_t;

inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clPurple = 0x00800080;
inline constexpr TColor clAqua = 0x00FFFF00;
inline constexpr TColor clMoneyGreen = 0x00C0DCC0;
inline constexpr TColor clBtnFace = 0xFF00000F;

inline constexpr TColor rgbColor(int red, int green, int blue)
{
    return TColor(red & 0xFF) | TColor(green & 0xFF) << 8 | TColor(blue & 0xFF) << 16;
}

// System colours come from the application's palette (button face for clBtnFace).
QColor toQColor(TColor color);
