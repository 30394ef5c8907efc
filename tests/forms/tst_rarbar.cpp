// SPDX-License-Identifier: GPL-3.0-or-later
// The column gauge: fill height and percentage, the picture per colour scheme, where the
// percentage goes, and that writes which change nothing push no frame.
#include "forms/RarBar.h"
#include "GuiTestBase.h"

#include <QtTest>

namespace {

// The gauge as the main window sets it up: 59 x 377, column at X 0, Y 5, 0..100.
void setUpLikeMainWindow(TRarBar& bar, TRBColorScheme scheme = rcLightGreen)
{
    bar.resize(59, 377);
    bar.setMin(0);
    bar.setMax(100);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    font.setBold(true);
    bar.setFont(font);
    bar.setX(0);
    bar.setY(5);
    bar.setColorScheme(scheme);
    bar.setColor(clBtnFace);
}

QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

// The rectangle holding every pixel of exactly the given colour (null if there is none).
QRect pixelsOf(const QImage& image, const QColor& colour, const QRect& within)
{
    QRect found;
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                found |= QRect(x, y, 1, 1);
    return found;
}

} // namespace

class RarBarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { varnel::test::installProgramFonts(); }

    void constructorDefaults()
    {
        TRarBar bar;
        QCOMPARE(bar.width(), 60);
        QCOMPARE(bar.height(), 180);
        QCOMPARE(bar.Min(), 0);
        QCOMPARE(bar.Max(), 100);
        QCOMPARE(bar.Progress(), 0);
        QCOMPARE(bar.X(), 0);
        QCOMPARE(bar.Y(), 5);
        QVERIFY(bar.ShowPercentage());
        QCOMPARE(bar.ColorScheme(), rcPurpleBlue);
        QCOMPARE(bar.Color(), clBtnFace);
        QVERIFY(bar.Font().bold());
        QCOMPARE(bar.TopColor(), TColor(16744576));
        QCOMPARE(bar.FilledLineColor(), TColor(13656288));
        QCOMPARE(bar.FontColor(), clPurple);
    }

    void fillHeightAndPercent_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("innerHeight");
        QTest::addColumn<int>("fillHeight");
        QTest::addColumn<qint64>("percent");

        // 357 px of fill for 0..100.
        QTest::newRow("half: raw 178.5 rounds to even") << 377 << 0 << 100 << 50 << 367 << 178 << qint64(50);
        QTest::newRow("one: raw 3.57") << 377 << 0 << 100 << 1 << 367 << 4 << qint64(1);
        QTest::newRow("full") << 377 << 0 << 100 << 100 << 367 << 357 << qint64(100);
        QTest::newRow("beyond max is clamped, percent is not")
            << 377 << 0 << 100 << 150 << 367 << 357 << qint64(150);
        QTest::newRow("below min") << 377 << 0 << 100 << -10 << 367 << 0 << qint64(-10);
        QTest::newRow("at min") << 377 << 0 << 100 << 0 << 367 << 0 << qint64(0);
        QTest::newRow("max equals min") << 377 << 40 << 40 << 70 << 367 << 0 << qint64(0);
        QTest::newRow("min above max fills towards max") << 377 << 100 << 0 << 25 << 367 << 268 << qint64(75);
        // 100 px of fill for 0..200: raw = progress / 2.
        QTest::newRow("1.5 rounds up to even") << 120 << 0 << 200 << 3 << 110 << 2 << qint64(2);
        QTest::newRow("2.5 rounds down to even") << 120 << 0 << 200 << 5 << 110 << 2 << qint64(2);
        QTest::newRow("-2.5 rounds to even") << 120 << 0 << 200 << -5 << 110 << 0 << qint64(-2);
        // Degenerate heights draw the empty column; the clamp's upper bound is then negative.
        QTest::newRow("inner height 0") << 10 << 0 << 100 << 50 << 0 << -10 << qint64(0);
        QTest::newRow("inner height 10 divides by nothing") << 20 << 0 << 100 << 50 << 10 << 0 << qint64(0);
        QTest::newRow("inner height 5") << 15 << 0 << 100 << 50 << 5 << 0 << qint64(50);
        QTest::newRow("inner height 5, empty") << 15 << 0 << 100 << 0 << 5 << -5 << qint64(0);
        // 32-bit differences wrap, and the percentage is wider than 32 bits.
        QTest::newRow("extreme range")
            << 377 << 0 << 1 << std::numeric_limits<int>::max() << 367 << 357 << qint64(214748364700);
    }

    void fillHeightAndPercent()
    {
        QFETCH(int, height);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, progress);
        TRarBar bar;
        bar.resize(59, height);
        bar.setMin(minimum);
        bar.setMax(maximum);
        bar.setProgress(progress);
        QTEST(bar.InnerHeight(), "innerHeight");
        QTEST(bar.FillHeight(), "fillHeight");
        QTEST(bar.Percent(), "percent");
        QVERIFY(!bar.renderImage().isNull());
    }

    // Pixels inside each face for a half-full column (F = 178, fill surface at y 189).
    void schemeColours_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<QList<uint>>("colours"); // top, side1, side2, filledSide1, filledSide2,
                                                  // bottom, filled, emptyLine, filledLine, font
        QTest::newRow("purple blue") << int(rcPurpleBlue)
                                     << QList<uint>{16744576, 14706792, 16744576, 8535190,  8931520,
                                                    8011916,  10510496, 16756912, 13656288, 8388736};
        QTest::newRow("acid") << int(rcAcid) << QList<uint>{8454016, 6873192, 8454016,  3965590, 4753600,
                                                            4225676, 6332576, 14745568, 6858976, 16776960};
        QTest::newRow("light green") << int(rcLightGreen)
                                     << QList<uint>{16744576, 14706792, 16744576, 8558140,  8962120,
                                                    8031296,  10526816, 16769248, 10018920, 4755464};
        QTest::newRow("light blue") << int(rcLightBlue)
                                    << QList<uint>{8962120,  8558140,  8962120,  14706792, 16744576,
                                                   14702680, 14712960, 13166984, 13674664, 8388736};
    }

    void schemeColours()
    {
        QFETCH(int, scheme);
        QFETCH(QList<uint>, colours);
        TRarBar bar;
        setUpLikeMainWindow(bar, TRBColorScheme(scheme));
        bar.setProgress(50);
        const QImage image = bar.renderImage();
        varnel::test::saveShot(image, QStringLiteral("rarbar-%1").arg(scheme));

        QCOMPARE(at(image, 10, 10), toQColor(colours[0]));  // top rhombus
        QCOMPARE(at(image, 7, 100), toQColor(colours[1]));  // left face above the fill
        QCOMPARE(at(image, 22, 100), toQColor(colours[2])); // right face above the fill
        QCOMPARE(at(image, 7, 300), toQColor(colours[3]));  // filled left face
        QCOMPARE(at(image, 22, 300), toQColor(colours[4])); // filled right face
        QCOMPARE(at(image, 10, 367), toQColor(colours[5])); // base rhombus
        QCOMPARE(at(image, 10, 189), toQColor(colours[6])); // fill surface
        QCOMPARE(at(image, 0, 100), toQColor(colours[7]));  // left edge above the fill
        QCOMPARE(at(image, 15, 100), toQColor(colours[7])); // front edge above the fill
        QCOMPARE(at(image, 15, 5), toQColor(colours[7]));   // top outline: not full
        QCOMPARE(at(image, 0, 300), toQColor(colours[8]));  // left edge below the fill
        QCOMPARE(at(image, 15, 300), toQColor(colours[8])); // front edge below the fill
        QCOMPARE(at(image, 58, 1), toQColor(clBtnFace));    // background
        QVERIFY(!pixelsOf(image, toQColor(colours[9]), QRect(33, 160, 26, 34)).isNull()); // "50%"
    }

    void emptyAndFullColumns()
    {
        TRarBar bar;
        setUpLikeMainWindow(bar, rcPurpleBlue);
        bar.setProgress(0);
        QImage image = bar.renderImage();
        QCOMPARE(at(image, 8, 367), toQColor(12609640));  // left half of the base
        QCOMPARE(at(image, 22, 367), toQColor(14647424)); // right half of the base
        QCOMPARE(at(image, 0, 300), toQColor(16756912));  // every edge line in EmptyLineColor
        QCOMPARE(at(image, 15, 300), toQColor(16756912));
        QCOMPARE(at(image, 20, 370), toQColor(16756912)); // base outline Q4-Q3 while empty

        bar.setProgress(100);
        image = bar.renderImage();
        QCOMPARE(bar.FillHeight(), 357);
        QCOMPARE(at(image, 15, 5), toQColor(13656288));  // top outline in FilledLineColor
        QCOMPARE(at(image, 10, 10), toQColor(10510496)); // the fill surface covers the top
        QCOMPARE(at(image, 0, 100), toQColor(13656288));
        QCOMPARE(at(image, 20, 370), toQColor(13656288)); // base outline once filling
    }

    // The text rides on the fill level: its cell ends at the height of S4, right of the column.
    void percentageTextPlacement_data()
    {
        QTest::addColumn<int>("progress");
        QTest::addColumn<int>("cellBottom"); // Y + H - F
        QTest::newRow("empty: ends at Q4") << 0 << 372;
        QTest::newRow("half") << 50 << 194;
        QTest::newRow("150%: ends at P4") << 150 << 15;
        QTest::newRow("negative") << -10 << 372;
    }

    void percentageTextPlacement()
    {
        QFETCH(int, progress);
        QFETCH(int, cellBottom);
        TRarBar bar;
        setUpLikeMainWindow(bar);
        bar.setProgress(progress);
        const QImage image = bar.renderImage();
        const int h = QFontMetrics(bar.Font(), &image).height();
        const QRect text = pixelsOf(image, toQColor(bar.FontColor()), image.rect());
        QVERIFY(!text.isNull());
        QVERIFY2(text.top() >= cellBottom - h && text.bottom() < cellBottom,
                 qPrintable(QStringLiteral("text rows %1..%2").arg(text.top()).arg(text.bottom())));
        QVERIFY(text.left() >= 33);
    }

    void noTextWithoutShowPercentage()
    {
        TRarBar bar;
        setUpLikeMainWindow(bar);
        bar.setShowPercentage(false);
        bar.setProgress(50);
        const QImage image = bar.renderImage();
        const QImage right = image.copy(31, 0, 28, 377);
        QImage blank(right.size(), right.format());
        blank.fill(toQColor(clBtnFace));
        QCOMPARE(right, blank);
    }

    // Storing colours, X, Y or the scheme does not draw; the next draw shows them.
    void storingSettingsDoesNotDraw()
    {
        TRarBar bar;
        setUpLikeMainWindow(bar);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setProgress(50);
        varnel::test::PaintCounter paints(&bar);
        bar.setColorScheme(rcAcid);
        bar.setTopColor(123);
        bar.setX(3);
        bar.setY(6);
        QCOMPARE(paints.count, 0);
        QCOMPARE(bar.TopColor(), TColor(123));
        QCOMPARE(bar.FilledColor(), TColor(6332576));
        bar.setProgress(50); // same value, new settings: drawn again
        QCOMPARE(paints.count, 1);
        QCOMPARE(bar.InnerHeight(), 377 - 6 - 5);
        bar.resize(59, 300);
        bar.setProgress(50); // same value, new size: worked out again
        QCOMPARE(bar.InnerHeight(), 300 - 6 - 5);
        QCOMPARE(bar.FillHeight(), 140); // half of 279, the tie to the even height
    }

    // Every write that changes the picture is on screen before the setter returns; a write
    // that changes nothing pushes no frame.
    void writesPaintOnlyWhenThePictureChanges()
    {
        TRarBar bar;
        setUpLikeMainWindow(bar);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.setProgress(1);
        varnel::test::PaintCounter paints(&bar);

        bar.setProgress(2); // no event loop in between
        QCOMPARE(paints.count, 1);
        for (int i = 0; i < 100; ++i)
            bar.setProgress(2);
        bar.setMin(0);
        bar.setMax(100);
        bar.setShowPercentage(true);
        QCOMPARE(paints.count, 1);

        bar.setShowPercentage(false);
        QCOMPARE(paints.count, 2);
        bar.setMax(50);
        QCOMPARE(paints.count, 3);

        // The estimation's run: one write per row and pass, a picture per pass.
        for (int pass = 1; pass <= 100; ++pass)
            for (int row = 0; row < 50; ++row)
                bar.setProgress(pass);
        QVERIFY2(paints.count <= 3 + 100, qPrintable(QString::number(paints.count)));
        QCOMPARE(bar.FillHeight(), 357);
    }

    void hiddenGaugeComputesButDoesNotPaint()
    {
        QWidget parent;
        auto* bar = new TRarBar(&parent);
        setUpLikeMainWindow(*bar);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        bar->hide();
        varnel::test::PaintCounter paints(bar);
        bar->setProgress(50);
        QCOMPARE(paints.count, 0);
        QCOMPARE(bar->FillHeight(), 178);
        bar->show();
        QTRY_VERIFY(paints.count >= 1);
    }
};

QTEST_MAIN(RarBarTest)
#include "tst_rarbar.moc"
