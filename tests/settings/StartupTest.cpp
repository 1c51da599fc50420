// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "ProgramSettings.h"
#include "WindowScene.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <functional>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Writes = QList<std::pair<QString, QString>>;

// A run of the program over a store that holds @p stored: the window as made, then its start-up.
struct ProgramRun
{
    explicit ProgramRun(const QHash<QString, QString>& stored = {})
    {
        scene.settings.values = stored;
        scene.session.load();
    }

    FrmIPList& window() { return scene.window; }
    BrowseState& state() { return scene.state; }
    QAction* item(const QString& name) { return scene.window.findChild<QAction*>(name); }
    qreal twipsPerPixel() { return 1440.0 / scene.window.logicalDpiX(); }

    FakeTransfer transfer;
    WindowScene scene {transfer, QStringLiteral("http://127.0.0.1:1"), true};
};

TEST(StartupTest, FirstRunOpensAtTheSmallestSizeCentredWithTheDefaults)
{
    ProgramRun run;
    FrmIPList& window = run.window();
    const qreal pixel = run.twipsPerPixel();
    EXPECT_NEAR(window.placement().outerWidth(), 10635, pixel);
    EXPECT_NEAR(window.placement().outerHeight(), 8100, pixel);
    const QRectF screen = window.placement().screenArea();
    EXPECT_NEAR(window.placement().left(),
                screen.left() + (screen.width() - window.placement().outerWidth()) / 2, pixel);
    EXPECT_NEAR(window.placement().top(),
                screen.top() + (screen.height() - window.placement().outerHeight()) / 2, pixel);
    EXPECT_EQ(window.placement().placementState(), PlacementState::Normal);

    EXPECT_EQ(window.windowTitle(), u"Zelvora2007 v1.15 build 0612"_s);
    EXPECT_EQ(window.panel().buttonCaption(Button::CmdGo), u"跳转(&G)"_s);
    EXPECT_TRUE(run.item(u"m_color(0)"_s)->isChecked());
    EXPECT_FALSE(run.item(u"m_color(1)"_s)->isChecked());
    EXPECT_FALSE(window.findChild<QMenu*>(u"m_right"_s)->menuAction()->isVisible());
    EXPECT_EQ(window.findChild<QLabel*>(u"Lbl_link"_s)->cursor().shape(), Qt::BitmapCursor);

    EXPECT_EQ(window.panel().currentText(Combo::Combo2), u"50"_s);
    EXPECT_EQ(window.panel().items(Combo::Combo3), QStringList {u"1"_s});
    EXPECT_EQ(window.panel().currentIndex(Combo::Combo3), 0);
    EXPECT_EQ(run.state().nPageNum, 1);
    EXPECT_EQ(run.state().nPageLine, 50);
    EXPECT_TRUE(run.scene.controller.Timer1().isActive());

    // Nothing else is written until shutdown.
    EXPECT_EQ(run.scene.settings.writes, (Writes {{u"coloridx"_s, u"0"_s}}));
}

TEST(StartupTest, EachSettingIsReadOnItsOwn)
{
    struct Case
    {
        QString key, value;
        std::function<void(ProgramRun&)> check;
    };
    auto page
        = [](qint32 expected) { return [=](ProgramRun& run) { EXPECT_EQ(run.state().nPageNum, expected); }; };
    auto rows = [](int item, qint32 pageLine) {
        return [=](ProgramRun& run) {
            EXPECT_EQ(run.window().panel().currentIndex(Combo::Combo2), item);
            EXPECT_EQ(run.state().nPageLine, pageLine);
        };
    };
    auto placement = [](PlacementState expected) {
        return [=](ProgramRun& run) { EXPECT_EQ(run.window().placement().placementState(), expected); };
    };
    auto theme = [](bool blue, bool green) {
        return [=](ProgramRun& run) {
            EXPECT_EQ(run.item(u"m_color(0)"_s)->isChecked(), blue);
            EXPECT_EQ(run.item(u"m_color(1)"_s)->isChecked(), green);
        };
    };
    auto size = [](float width, float height) {
        return [=](ProgramRun& run) {
            EXPECT_NEAR(run.window().placement().outerWidth(), width, run.twipsPerPixel());
            EXPECT_NEAR(run.window().placement().outerHeight(), height, run.twipsPerPixel());
        };
    };
    const Case cases[] = {
        {u"IPCurPage"_s, u"0"_s, page(1)},
        {u"IPCurPage"_s, u""_s, page(1)},
        {u"IPCurPage"_s, u"abc"_s, page(1)},
        {u"IPCurPage"_s, u"7"_s, page(7)},
        {u"IPCurPage"_s, u"-3"_s, page(-3)},
        {u"IPCurPage"_s, u"99999999999"_s, page(1)},
        {u"IPPrePageShow"_s, u"3"_s, rows(3, 300)},
        {u"IPPrePageShow"_s, u"10"_s, rows(10, 1000)},
        {u"IPPrePageShow"_s, u"11"_s, rows(-1, 0)},
        {u"IPPrePageShow"_s, u"-1"_s, rows(-1, 0)},
        {u"IPPrePageShow"_s, u"x"_s, rows(0, 50)},
        {u"IPPrePageShow"_s, u"70000"_s, rows(-1, 0)},
        {u"nWindowState"_s, u"2"_s, placement(PlacementState::Maximized)},
        {u"nWindowState"_s, u"1"_s, placement(PlacementState::Minimized)},
        {u"nWindowState"_s, u"5"_s, placement(PlacementState::Normal)},
        {u"nWindowState"_s, u"max"_s, placement(PlacementState::Normal)},
        {u"coloridx"_s, u"1"_s, theme(false, true)},
        {u"coloridx"_s, u"5"_s, theme(false, false)},
        {u"coloridx"_s, u"blue"_s, theme(true, false)},
        {u"nWidth"_s, u"12000"_s, size(12000, 8100)},
        {u"nWidth"_s, u"wide"_s, size(10635, 8100)},
        // The smallest size still holds.
        {u"nHeight"_s, u"3000"_s, size(10635, 8100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.key + u'=' + c.value).toStdString());
        ProgramRun run({{c.key, c.value}});
        c.check(run);
    }

    // The stored theme is written back as it was read, the ones that do not apply included.
    ProgramRun unknownTheme({{u"coloridx"_s, u"5"_s}});
    EXPECT_EQ(unknownTheme.scene.settings.writes, (Writes {{u"coloridx"_s, u"5"_s}}));
}

TEST(StartupTest, RowsPerPageOutOfRangeAsksForNoRowsAndIsKeptAsNoSelection)
{
    ProgramRun run({{u"IPPrePageShow"_s, u"11"_s}});
    ASSERT_TRUE(run.scene.settle());
    EXPECT_EQ(QUrlQuery(QUrl(run.transfer.addresses.last()).query()).queryItemValue(u"PageLine"_s), u"0"_s);
    run.window().close();
    EXPECT_EQ(run.scene.settings.values.value(u"IPPrePageShow"_s), u"-1"_s);
}

TEST(ShutdownTest, WritesPlacementOnlyInNormalStateAndThePagingAlways)
{
    const struct
    {
        const char* name;
        Qt::WindowState state;
        QStringList keys;
    } cases[] = {
        {"normal",
         Qt::WindowNoState,
         {u"nWidth"_s, u"nHeight"_s, u"nLeft"_s, u"nTop"_s, u"nWindowState"_s, u"IPPrePageShow"_s,
          u"IPCurPage"_s}},
        {"maximised", Qt::WindowMaximized, {u"nWindowState"_s, u"IPPrePageShow"_s, u"IPCurPage"_s}},
        {"minimised", Qt::WindowMinimized, {u"IPPrePageShow"_s, u"IPCurPage"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run;
        FrmIPList& window = run.window();
        window.show();
        window.setWindowState(c.state);
        // Page 12 picked in the selector, whatever page is shown.
        window.panel().clearItems(Combo::Combo3);
        window.panel().addItems(Combo::Combo3,
                                {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s,
                                 u"10"_s, u"11"_s, u"12"_s});
        window.panel().setCurrentIndex(Combo::Combo3, 11);
        window.panel().setCurrentIndex(Combo::Combo2, 2);
        run.scene.settings.writes.clear();

        run.item(u"m_file_exit"_s)->trigger();

        QStringList written;
        for (const auto& [key, value] : run.scene.settings.writes)
            written.append(key);
        EXPECT_EQ(written, c.keys);
        const QHash<QString, QString>& values = run.scene.settings.values;
        EXPECT_EQ(values.value(u"IPCurPage"_s), u"12"_s);
        EXPECT_EQ(values.value(u"IPPrePageShow"_s), u"2"_s);
        if (c.state == Qt::WindowMaximized) {
            EXPECT_EQ(values.value(u"nWindowState"_s), u"2"_s);
        }
        if (c.state == Qt::WindowNoState) {
            EXPECT_EQ(values.value(u"nWindowState"_s), u"0"_s);
            EXPECT_EQ(values.value(u"nWidth"_s), formatSingle(window.placement().outerWidth()));
        }
        EXPECT_EQ(run.scene.exit.exits, 1);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(run.scene.controller.Timer1().isActive());
    }
}

TEST(ShutdownTest, NextRunComesBackWhereTheLastOneClosed)
{
    QHash<QString, QString> stored;
    {
        ProgramRun first;
        FrmIPList& window = first.window();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.resize(760, 580);
        window.move(12, 8);
        window.close();
        stored = first.scene.settings.values;
    }
    ProgramRun second(stored);
    EXPECT_EQ(formatSingle(second.window().placement().outerWidth()), stored.value(u"nWidth"_s));
    EXPECT_EQ(formatSingle(second.window().placement().outerHeight()), stored.value(u"nHeight"_s));
    EXPECT_EQ(formatSingle(second.window().placement().left()), stored.value(u"nLeft"_s));
    EXPECT_EQ(formatSingle(second.window().placement().top()), stored.value(u"nTop"_s));

    // Closed maximised, it opens maximised and keeps the earlier normal placement.
    stored.insert(u"nWindowState"_s, u"2"_s);
    ProgramRun third(stored);
    EXPECT_EQ(third.window().placement().placementState(), PlacementState::Maximized);
    third.window().close();
    for (const QString& key : {u"nWidth"_s, u"nHeight"_s, u"nLeft"_s, u"nTop"_s})
        EXPECT_EQ(third.scene.settings.values.value(key), stored.value(key));
}

TEST(SettingValuesTest, ReadAndWriteNumbers)
{
    // Numbers are in the user's format; these are in the C locale's.
    const QLocale userLocale;
    QLocale::setDefault(QLocale::c());
    const struct
    {
        const char* text;
        std::optional<qint16> leading;
        std::optional<qint16> whole;
        std::optional<float> single;
    } cases[] = {
        {"12", 12, 12, 12.f},
        {" 12 ", 12, 12, 12.f},
        {"12abc", 12, std::nullopt, std::nullopt},
        {"abc", 0, std::nullopt, std::nullopt},
        {"", 0, std::nullopt, std::nullopt},
        {"2.5", 2, 2, 2.5f},
        {"3.5", 4, 4, 3.5f},
        {"-1", -1, -1, -1.f},
        {"10634.4", 10634, 10634, 10634.4f},
        {"40000", std::nullopt, std::nullopt, 40000.f},
        {"1e40", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(readLeadingInt16(text), c.leading);
        EXPECT_EQ(readWholeInt16(text), c.whole);
        EXPECT_EQ(readSingle(text), c.single);
    }
    EXPECT_EQ(formatSingle(10635.f), u"10635"_s);
    EXPECT_EQ(formatSingle(10634.4f), u"10634.4"_s);
    EXPECT_EQ(formatSingle(-120.f), u"-120"_s);
    QLocale::setDefault(userLocale);
}

} // namespace

namespace {

TEST(SettingValuesTest, LanguageChoosesTheCaptionsByItsNumber)
{
    const struct
    {
        const char* setting;
        CaptionLanguage language;
    } cases[] = {
        {"1", CaptionLanguage::Chinese},   {" 1 ", CaptionLanguage::Chinese},
        {"1.0", CaptionLanguage::Chinese}, {"0", CaptionLanguage::English},
        {"-0", CaptionLanguage::English},  {"", CaptionLanguage::English},
        {"abc", CaptionLanguage::English}, {"1a", CaptionLanguage::English},
        {"2", CaptionLanguage::Neither},   {"0.5", CaptionLanguage::Neither},
        {"-1", CaptionLanguage::Neither},
    };
    for (const auto& c : cases)
        EXPECT_EQ(captionLanguageOf(QString::fromLatin1(c.setting)), c.language) << c.setting;
}

} // namespace
