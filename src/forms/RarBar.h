// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Estimation.h"
#include "TColor.h"

#include <cstdint>
#include <optional>
#include <QFont>
#include <QImage>
#include <QWidget>

enum TRBColorScheme : std::uint8_t { rcPurpleBlue = 0, rcAcid = 1, rcLightGreen = 2, rcLightBlue = 3 };

// The fifteen colours of the column, in their published order.
struct TRarBarColors
{
    TColor TopColor;         // top rhombus
    TColor SideColor1;       // whole left face
    TColor SideColor2;       // whole right face
    TColor EmptyColor1;      // left half of the base while empty
    TColor EmptyColor2;      // right half of the base while empty
    TColor EmptyFrameColor1; // outline of the left half of the base while empty
    TColor EmptyFrameColor2; // outline of the right half of the base while empty
    TColor BottomFrameColor; // outline of the base once filling
    TColor BottomColor;      // base once filling
    TColor FilledFrameColor; // outline of the filled faces and of the fill surface
    TColor FilledColor;      // fill surface
    TColor FilledSideColor1; // filled part of the left face
    TColor FilledSideColor2; // filled part of the right face
    TColor EmptyLineColor;   // edge lines above the fill level
    TColor FilledLineColor;  // edge lines below the fill level

    bool operator==(const TRarBarColors&) const = default;
};

struct TRarBarScheme
{
    TRarBarColors colors;
    TColor fontColor;
};

const TRarBarScheme& rarBarScheme(TRBColorScheme scheme);

// A vertical column seen from its front edge that fills like a liquid as Progress goes
// from Min to Max, with the percentage printed beside the fill level.
//
// Every write of Min, Max, Progress or ShowPercentage draws at once, without the event
// loop, so the gauge stays current while the estimation keeps the thread busy. A write
// that leaves the picture as it is on screen pushes no new frame: the estimation writes
// Progress a million times for a large sheet and only about a hundred of those change it.
class TRarBar : public QWidget, public varnel::ProgressSink
{
    Q_OBJECT
public:
    explicit TRarBar(QWidget* owner = nullptr);
    ~TRarBar() override;

    const TRarBarColors& colors() const { return m_colors; }
    void setColors(const TRarBarColors& colors);

    TColor TopColor() const { return m_colors.TopColor; }
    TColor SideColor1() const { return m_colors.SideColor1; }
    TColor SideColor2() const { return m_colors.SideColor2; }
    TColor EmptyColor1() const { return m_colors.EmptyColor1; }
    TColor EmptyColor2() const { return m_colors.EmptyColor2; }
    TColor EmptyFrameColor1() const { return m_colors.EmptyFrameColor1; }
    TColor EmptyFrameColor2() const { return m_colors.EmptyFrameColor2; }
    TColor BottomFrameColor() const { return m_colors.BottomFrameColor; }
    TColor BottomColor() const { return m_colors.BottomColor; }
    TColor FilledFrameColor() const { return m_colors.FilledFrameColor; }
    TColor FilledColor() const { return m_colors.FilledColor; }
    TColor FilledSideColor1() const { return m_colors.FilledSideColor1; }
    TColor FilledSideColor2() const { return m_colors.FilledSideColor2; }
    TColor EmptyLineColor() const { return m_colors.EmptyLineColor; }
    TColor FilledLineColor() const { return m_colors.FilledLineColor; }

    void setTopColor(TColor c) { storeStyle(m_colors.TopColor, c); }
    void setSideColor1(TColor c) { storeStyle(m_colors.SideColor1, c); }
    void setSideColor2(TColor c) { storeStyle(m_colors.SideColor2, c); }
    void setEmptyColor1(TColor c) { storeStyle(m_colors.EmptyColor1, c); }
    void setEmptyColor2(TColor c) { storeStyle(m_colors.EmptyColor2, c); }
    void setEmptyFrameColor1(TColor c) { storeStyle(m_colors.EmptyFrameColor1, c); }
    void setEmptyFrameColor2(TColor c) { storeStyle(m_colors.EmptyFrameColor2, c); }
    void setBottomFrameColor(TColor c) { storeStyle(m_colors.BottomFrameColor, c); }
    void setBottomColor(TColor c) { storeStyle(m_colors.BottomColor, c); }
    void setFilledFrameColor(TColor c) { storeStyle(m_colors.FilledFrameColor, c); }
    void setFilledColor(TColor c) { storeStyle(m_colors.FilledColor, c); }
    void setFilledSideColor1(TColor c) { storeStyle(m_colors.FilledSideColor1, c); }
    void setFilledSideColor2(TColor c) { storeStyle(m_colors.FilledSideColor2, c); }
    void setEmptyLineColor(TColor c) { storeStyle(m_colors.EmptyLineColor, c); }
    void setFilledLineColor(TColor c) { storeStyle(m_colors.FilledLineColor, c); }

    // These draw, every time.
    int Min() const { return m_min; }
    void setMin(int value);
    int Max() const { return m_max; }
    void setMax(int value);
    int Progress() const { return m_progress; }
    void setProgress(int value) override;
    bool ShowPercentage() const { return m_showPercentage; }
    void setShowPercentage(bool value);

    // These only store; the next draw shows them.
    const QFont& Font() const { return m_font; }
    void setFont(const QFont& font); // copies the attributes, as a font assignment does
    TColor FontColor() const { return m_fontColor; }
    void setFontColor(TColor color) { storeStyle(m_fontColor, color); }
    TRBColorScheme ColorScheme() const { return m_colorScheme; }
    void setColorScheme(TRBColorScheme scheme); // overwrites the colours and the font colour
    int X() const { return m_x; }
    void setX(int value) { storeStyle(m_x, value); }
    int Y() const { return m_y; }
    void setY(int value) { storeStyle(m_y, value); }
    TColor Color() const { return m_color; }
    void setColor(TColor color) { storeStyle(m_color, color); }

    // Results of the last draw.
    int InnerHeight() const { return m_drawn.innerHeight; }
    int FillHeight() const { return m_drawn.fillHeight; }
    qint64 Percent() const { return m_drawn.percent; }

    // The whole picture for the current settings, as a draw puts it on screen.
    QImage renderImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything a picture depends on; two equal keys give the same pixels.
    struct Picture
    {
        int innerHeight = 0;
        int fillHeight = 0;
        qint64 percent = 0;
        int width = 0;
        int height = 0;
        quint64 styleVersion = 0;
        bool showPercentage = false;
        bool operator==(const Picture&) const = default;
    };

    // What a picture is computed from: the estimation writes the same Progress once per row,
    // a million times a pass, and the picture is only worked out again when these change.
    struct PictureInputs
    {
        int width = 0;
        int height = 0;
        int min = 0;
        int max = 0;
        int progress = 0;
        quint64 styleVersion = 0;
        bool showPercentage = false;
        bool operator==(const PictureInputs&) const = default;
    };

    PictureInputs pictureInputs() const;
    Picture picture() const;
    QImage render(const Picture& picture) const;
    void DrawBar();

    template <class T> void storeStyle(T& field, T value)
    {
        if (field != value) {
            field = value;
            ++m_styleVersion;
        }
    }

    TRarBarColors m_colors{};
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    QFont m_font;
    TColor m_fontColor = 0;
    bool m_showPercentage = true;
    TRBColorScheme m_colorScheme = rcPurpleBlue;
    int m_x = 0;
    int m_y = 5;
    TColor m_color = clBtnFace;

    quint64 m_styleVersion = 0;
    Picture m_drawn;    // the last draw's figures
    std::optional<PictureInputs> m_drawnFrom;
    Picture m_onScreen; // what the last paint put on screen
    bool m_hasPainted = false;
};
