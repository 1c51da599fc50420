// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "UiResources.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <functional>
#include <gtest/gtest.h>

namespace {

using ColourTest = std::function<bool(const QColor&)>;

// Each colour test accepts only fully opaque pixels, so anti-aliased or half-transparent edge
// pixels never count toward a subject; the colours are loose bands of channel values, while white
// and black must match exactly.
bool isRed(const QColor& c)
{
    return c.alpha() == 255 && c.red() > 180 && c.green() < 100 && c.blue() < 100;
}
bool isGreen(const QColor& c)
{
    return c.alpha() == 255 && c.green() > 120 && c.red() < 130 && c.blue() < 100;
}
bool isSand(const QColor& c)
{
    return c.alpha() == 255 && c.red() > 200 && c.green() > 130 && c.blue() < 100;
}
bool isBlue(const QColor& c)
{
    return c.alpha() == 255 && c.blue() > 150 && c.red() < 100;
}
bool isWhite(const QColor& c)
{
    return c.alpha() == 255 && c.red() == 255 && c.green() == 255 && c.blue() == 255;
}
bool isBlack(const QColor& c)
{
    return c.alpha() == 255 && c.red() == 0 && c.green() == 0 && c.blue() == 0;
}

// Scans every row and column and counts the pixels for which the test holds; an empty or null
// image gives 0.
int count(const QImage& image, const ColourTest& test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// Prefixes ":/ui/" to the alias, so "status/busy1" loads ":/ui/status/busy1"; a missing resource
// gives a null pixmap and so a null image, which the tests check before using it.
QImage load(const char* alias)
{
    // Through the image plugin, the way the window loads them.
    return QPixmap(QStringLiteral(":/ui/") + QLatin1String(alias)).toImage();
}

class UiResources : public ::testing::Test
{
protected:
    // Only one application object may exist per process, so one is created only if none is there
    // yet. argc and argv are static because the application keeps referring to them for its whole
    // life. Pixmaps need the application, so it comes before the resources are set up.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "ui_resources_test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            app = new QGuiApplication(argc, argv);
        zelvora::initUiResources();
    }
    // When another application already existed, app stayed null and deleting null does nothing.
    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
    }
    static inline QGuiApplication* app = nullptr;
};

// Each case names a picture, its size at ratio 1 and the colour its subject must show; every
// picture must also hold at least one fully transparent pixel.
TEST_F(UiResources, EveryPictureLoadsAtItsSizeWithItsSubject)
{
    struct Case
    {
        const char* alias;
        QSize size;
        ColourTest subject;
    };
    const Case cases[] = {
        {"status/failure", {16, 16}, isRed}, {"status/success", {16, 16}, isGreen},
        {"status/busy1", {17, 15}, isSand},  {"status/busy2", {17, 15}, isSand},
        {"status/busy3", {17, 15}, isSand},  {"status/busy4", {17, 15}, isSand},
        {"cursor/hand", {32, 32}, isWhite},  {"app/icon", {32, 32}, isBlue},
        {"app/icon16", {16, 16}, isBlue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alias);
        const QImage image = load(c.alias);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_GT(count(image, [](const QColor& p) { return p.alpha() == 0; }), 0) << "no transparent pixel";
        EXPECT_GT(count(image, c.subject), 0) << "no pixel of the subject's colour";

        // At device pixel ratio 2.0 the pixmap must have twice the pixels, e.g. 17x15 becomes
        // 34x30, while its device-independent size stays 17x15.
        const QPixmap sharp = zelvora::uiPixmap(QLatin1String(c.alias), 2.0);
        EXPECT_EQ(sharp.size(), c.size * 2);
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), c.size);
    }
}

// Compares each of the six pairs i < j of the four frames; a failure names the pair numbered from
// 1.
TEST_F(UiResources, BusyFramesAreFourDifferentPictures)
{
    const QImage frames[]
        = {load("status/busy1"), load("status/busy2"), load("status/busy3"), load("status/busy4")};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(frames[i], frames[j]) << "frames " << i + 1 << " and " << j + 1;
}

// At both ratios every pixel must be transparent, pure black or pure white, and some must be
// black.
TEST_F(UiResources, HandCursorIsTwoColoursWithTheFingertipOnTheHotSpot)
{
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = zelvora::uiPixmap(QStringLiteral("cursor/hand"), ratio).toImage();
        const int pixels = image.width() * image.height();
        EXPECT_EQ(count(image, [](const QColor& p) { return p.alpha() == 0 || isBlack(p) || isWhite(p); }),
                  pixels);
        EXPECT_GT(count(image, isBlack), 0);
        // The fingertip is the topmost opaque pixel, at (5, 0).
        EXPECT_TRUE(isBlack(image.pixelColor(QPoint(5, 0) * ratio)));
        // The pixels beside the tip, scaled by the ratio (at 2.0 these are (8, 0) and (14, 0)),
        // must be transparent, so the black pixel at x = 5 is the tip.
        EXPECT_EQ(image.pixelColor(QPoint(4, 0) * ratio).alpha(), 0);
        EXPECT_EQ(image.pixelColor(QPoint(7, 0) * ratio).alpha(), 0);
    }
    // The hot spot is in unscaled coordinates and matches the fingertip pixel (5, 0) checked
    // above.
    const QCursor cursor = zelvora::handCursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(5, 0));
    EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32));
}

TEST_F(UiResources, ApplicationIconIsABlueAndGreenGlobeAtEverySize)
{
    const QIcon icon = zelvora::applicationIcon();
    for (int side : {16, 32, 48, 64, 128}) {
        SCOPED_TRACE(side);
        const QImage image = icon.pixmap(QSize(side, side)).toImage();
        // ASSERT ends the whole test on the first size that comes back wrong, so later sizes go
        // unchecked.
        ASSERT_EQ(image.size(), QSize(side, side));
        EXPECT_GT(count(image, isBlue), 0);
        EXPECT_GT(count(image, isGreen), 0);
        EXPECT_GT(count(image, [](const QColor& p) { return p.alpha() == 0; }), 0);
    }
}

} // namespace
