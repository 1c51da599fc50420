// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Building the window from the settings at start, and writing them back when it closes.
#include "Startup.h"

#include "BrowseState.h"
#include "Numbers.h"
#include "PageLoadArming.h"
#include "ProgramSettings.h"
#include "SettingsStore.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The window's smallest outer size is also its size on the first run.
constexpr float kDefaultWidth = 10635;
constexpr float kDefaultHeight = 8100;

} // namespace

void runStartup(const MainWindowView& view, SettingsStore& settings, BrowseState& state,
                PageLoadArming& firstLoad)
{
    WindowView& window = view.window;
    PanelView& panel = view.panel;
    PlacementView& placement = view.placement;
    const QString language = readLanguage(settings);
    // The folder for the spool files (sAppPath) was chosen with the query client, before the window.

    window.giveHandCursorToStatusBar();
    window.giveHandCursorToLink();
    window.applyCaptionSet(captionLanguageOf(language));

    // -1, which shutdown writes when nothing was selected, selects nothing, as does any other index out of
    // range.
    const std::optional<qint16> rowsItem = readLeadingInt16(settings.read(SettingKey::IPPrePageShow, u"0"_s));
    if (rowsItem && *rowsItem >= 0 && *rowsItem < panel.count(Combo::Combo2))
        panel.setCurrentIndex(Combo::Combo2, *rowsItem);

    panel.addItems(Combo::Combo3, {u"1"_s});
    panel.setCurrentIndex(Combo::Combo3, 0);

    if (const std::optional<qint32> page = readLeadingNumber(settings.read(SettingKey::IPCurPage, u"1"_s)))
        state.nPageNum = *page;
    if (state.nPageNum == 0)
        state.nPageNum = 1;

    state.nPageLine = readLeadingNumber(panel.currentText(Combo::Combo2)).value_or(0);

    if (const std::optional<float> width
        = readSingle(settings.read(SettingKey::nWidth, formatSingle(kDefaultWidth))))
        placement.setOuterWidth(*width);
    if (const std::optional<float> height
        = readSingle(settings.read(SettingKey::nHeight, formatSingle(kDefaultHeight))))
        placement.setOuterHeight(*height);
    // Centred on the primary screen unless a place was kept, from the size the window has by now.
    const QRectF screen = placement.screenArea();
    const float centredLeft = float(screen.left() + (screen.width() - placement.outerWidth()) / 2);
    if (const std::optional<float> left
        = readSingle(settings.read(SettingKey::nLeft, formatSingle(centredLeft))))
        placement.setLeft(*left);
    const float centredTop = float(screen.top() + (screen.height() - placement.outerHeight()) / 2);
    if (const std::optional<float> top
        = readSingle(settings.read(SettingKey::nTop, formatSingle(centredTop))))
        placement.setTop(*top);

    const std::optional<qint16> windowState = readWholeInt16(settings.read(SettingKey::nWindowState, u"0"_s));
    if (windowState && *windowState >= 0 && *windowState <= 2)
        placement.setPlacementState(PlacementState(*windowState));

    window.hideContextMenuFromMenuBar();

    chooseTheme(window, settings, readWholeInt16(settings.read(SettingKey::coloridx, u"0"_s)).value_or(0));

    firstLoad.armTimer1();
}

void chooseTheme(WindowView& window, SettingsStore& settings, qint16 index)
{
    window.applyTheme(index);
    writeColorIndex(settings, index);
}

void runShutdown(const MainWindowView& window, SettingsStore& settings)
{
    runCloseRequest(window.placement, settings);
    runUnload(window.panel, settings);
}

void runCloseRequest(const PlacementView& placement, SettingsStore& settings)
{
    const PlacementState state = placement.placementState();
    if (state == PlacementState::Normal) {
        settings.write(SettingKey::nWidth, formatSingle(placement.outerWidth()));
        settings.write(SettingKey::nHeight, formatSingle(placement.outerHeight()));
        settings.write(SettingKey::nLeft, formatSingle(placement.left()));
        settings.write(SettingKey::nTop, formatSingle(placement.top()));
    }
    if (state != PlacementState::Minimized)
        settings.write(SettingKey::nWindowState, QString::number(int(state)));
}

void runUnload(const PanelView& panel, SettingsStore& settings)
{
    settings.write(SettingKey::IPPrePageShow, QString::number(panel.currentIndex(Combo::Combo2)));
    settings.write(SettingKey::IPCurPage, panel.currentText(Combo::Combo3));
}

} // namespace zelvora
