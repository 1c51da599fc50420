// Zelvora2007 - IPv4 allocation browser
// Building the window from the settings at start, and writing them back when it closes.
#include "Startup.h"

#include "BrowseController.h"
#include "MainWindowView.h"
#include "Numbers.h"
#include "ProgramSettings.h"
#include "SettingsStore.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// The window's smallest outer size is also its size on the first run.
constexpr float DefaultWidth = 10635;
constexpr float DefaultHeight = 8100;

} // namespace

void runStartup(MainWindowView& window, SettingsStore& settings, BrowseState& state,
                BrowseController& controller)
{
    const QString language = settings.read(SettingKey::softlang, u"1"_s);
    // The folder for the spool files (sAppPath) was chosen with the query client, before the window.

    window.giveHandCursorToStatusBar();
    window.giveHandCursorToLink();
    window.applyCaptionSet(language);

    // -1, which shutdown writes when nothing was selected, selects nothing, as does any other index out of
    // range.
    const std::optional<qint16> rowsItem = readLeadingInt16(settings.read(SettingKey::IPPrePageShow, u"0"_s));
    if (rowsItem && *rowsItem >= 0 && *rowsItem < window.count(Combo::Combo2))
        window.setCurrentIndex(Combo::Combo2, *rowsItem);

    window.addItems(Combo::Combo3, {u"1"_s});
    window.setCurrentIndex(Combo::Combo3, 0);

    if (const std::optional<qint32> page = readLeadingNumber(settings.read(SettingKey::IPCurPage, u"1"_s)))
        state.nPageNum = *page;
    if (state.nPageNum == 0)
        state.nPageNum = 1;

    state.nPageLine = readLeadingNumber(window.currentText(Combo::Combo2)).value_or(0);

    if (const std::optional<float> width
        = readSingle(settings.read(SettingKey::nWidth, formatSingle(DefaultWidth))))
        window.setOuterWidth(*width);
    if (const std::optional<float> height
        = readSingle(settings.read(SettingKey::nHeight, formatSingle(DefaultHeight))))
        window.setOuterHeight(*height);
    // Centred on the primary screen unless a place was kept, from the size the window has by now.
    const QRectF screen = window.screenArea();
    const float centredLeft = float(screen.left() + (screen.width() - window.outerWidth()) / 2);
    if (const std::optional<float> left
        = readSingle(settings.read(SettingKey::nLeft, formatSingle(centredLeft))))
        window.setLeft(*left);
    const float centredTop = float(screen.top() + (screen.height() - window.outerHeight()) / 2);
    if (const std::optional<float> top
        = readSingle(settings.read(SettingKey::nTop, formatSingle(centredTop))))
        window.setTop(*top);

    const std::optional<qint16> windowState = readWholeInt16(settings.read(SettingKey::nWindowState, u"0"_s));
    if (windowState && *windowState >= 0 && *windowState <= 2)
        window.setPlacementState(PlacementState(*windowState));

    window.hideContextMenuFromMenuBar();

    window.applyTheme(readWholeInt16(settings.read(SettingKey::coloridx, u"0"_s)).value_or(0));

    controller.armTimer1();
}

void runCloseRequest(const MainWindowView& window, SettingsStore& settings)
{
    const PlacementState state = window.placementState();
    if (state == PlacementState::Normal) {
        settings.write(SettingKey::nWidth, formatSingle(window.outerWidth()));
        settings.write(SettingKey::nHeight, formatSingle(window.outerHeight()));
        settings.write(SettingKey::nLeft, formatSingle(window.left()));
        settings.write(SettingKey::nTop, formatSingle(window.top()));
    }
    if (state != PlacementState::Minimized)
        settings.write(SettingKey::nWindowState, QString::number(int(state)));
}

void runUnload(const MainWindowView& window, SettingsStore& settings)
{
    settings.write(SettingKey::IPPrePageShow, QString::number(window.currentIndex(Combo::Combo2)));
    settings.write(SettingKey::IPCurPage, window.currentText(Combo::Combo3));
}

} // namespace zelvora
