// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The commands that move through the address table, and the load cycle that runs every page load.
#include "BrowseController.h"

#include "IPListPage.h"
#include "InputBox.h"
#include "MessageBox.h"
#include "Numbers.h"
#include "SettingsStore.h"
#include "StatusTexts.h"

#include <utility>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kPlaceNameKey = u"qstr"_s;
} // namespace

BrowseController::BrowseController(BrowseState& state, BrowseView view, Services services, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_view(view)
    , m_services(services)
{
    m_timer1.setSingleShot(true);
    m_timer1.setInterval(1);
    connect(&m_timer1, &QTimer::timeout, this, &BrowseController::runLoadCycle);
}

void BrowseController::fill(CommandTable& commands)
{
    commands.set(Command::BrowseAll, [this] { browseAll(); });
    commands.set(Command::PlaceNameQuery, [this] { queryPlaceName(); });
    commands.set(Command::PreviousPage, [this] { previousPage(); });
    commands.set(Command::NextPage, [this] { nextPage(); });
    commands.set(Command::Jump, [this] { jump(); });
    commands.set(Command::Refresh, [this] { refresh(); });
}

void BrowseController::goOnFromTheResultOnShow()
{
    if (!std::exchange(m_askedNotShown, false) || !m_onShow)
        return;
    // A failed search must not leave the next page of the search behind the table on show, nor a failed
    // next page skip the page after the one on show.
    m_state.nQType = m_onShow->nQType;
    m_state.sQStr = m_onShow->sQStr;
    m_state.nPageNum = m_onShow->nPageNum;
    m_state.nPageCount = m_onShow->nPageCount;
}

void BrowseController::browseAll()
{
    m_state.nQType = 0;
    m_state.nPageNum = 1;
    armTimer1();
}

void BrowseController::queryPlaceName()
{
    const QString offered = m_services.settings.read(kPlaceNameKey, u"北京"_s);
    const QString answer = m_services.input.ask(m_view.panel.buttonCaption(Button::CmdQueryDM),
                                                u"输入要查询的地名："_s, offered);
    const QString name = trimSpaces(answer).toString();
    if (name.isEmpty())
        return;
    // The server takes the name with its single quotes doubled; the setting keeps it as typed.
    m_state.sQStr = QString(name).replace(u'\'', u"''"_s);
    m_services.settings.write(kPlaceNameKey, name);
    m_state.nQType = 1;
    m_state.nPageNum = 1;
    armTimer1();
}

void BrowseController::previousPage()
{
    goOnFromTheResultOnShow();
    --m_state.nPageNum;
    if (m_state.nPageNum > 0)
        armTimer1();
    else
        m_view.panel.setButtonEnabled(Button::CmdPrev, false);
}

void BrowseController::nextPage()
{
    goOnFromTheResultOnShow();
    ++m_state.nPageNum;
    if (m_state.nPageNum <= m_state.nPageCount)
        armTimer1();
    else
        m_view.panel.setButtonEnabled(Button::CmdNext, false);
}

void BrowseController::jump()
{
    goOnFromTheResultOnShow();
    // With nothing picked in the page selector the current page is loaded again.
    if (m_view.panel.currentIndex(Combo::Combo3) >= 0) {
        if (const std::optional<qint32> page = readLeadingNumber(m_view.panel.currentText(Combo::Combo3)))
            m_state.nPageNum = *page;
    }
    armTimer1();
}

void BrowseController::refresh()
{
    armTimer1();
}

void BrowseController::pickPageLine(const QString& item)
{
    if (const std::optional<qint32> rows = readLeadingNumber(item))
        m_state.nPageLine = *rows;
}

void BrowseController::runLoadCycle()
{
    m_timer1.stop();
    // A page command that slipped in while a load waits for its reply (the window keeps handling events
    // then) would otherwise start a second load inside the first and cancel its transfer. It runs after.
    if (m_loading) {
        m_armAfterLoad = true;
        return;
    }
    m_loading = true;

    m_view.status.showStatus(StatusText::pageLoadBusy(), BusyIcon);
    for (Button button : {Button::CmdGo, Button::CmdPrev, Button::CmdNext, Button::CmdRef})
        m_view.panel.setButtonEnabled(button, false);

    bool headerApplied = false;
    const bool loaded = LoadIPListPage(m_services.query, m_state, m_view.pageView(), m_state.nPageNum,
                                       m_state.nPageLine, &headerApplied);
    m_askedNotShown = !headerApplied;
    if (headerApplied)
        m_onShow = m_state;
    if (loaded && m_state.nQType == 1 && m_state.nPageCount == 0) {
        // An empty list alone would look like a page that did not come.
        m_view.status.showStatus(StatusText::nothingFound(QString(m_state.sQStr).replace(u"''"_s, u"'"_s)),
                                 SuccessIcon);
    } else if (loaded) {
        m_view.status.showStatus(StatusText::dataSource(), SuccessIcon);
    } else {
        m_services.messages.show(m_view.title.windowCaption(), StatusText::serverUnreachable(),
                                 MessageBox::Icon::Warning);
        m_view.status.showStatus(StatusText::serverUnreachable(), FailureIcon);
        // The buttons tell of the result on show; before the first header of the run, of the state.
        setPageButtons(m_view.panel, m_onShow ? *m_onShow : m_state);
    }

    m_loading = false;
    emit loadCycleFinished(loaded);
    if (m_armAfterLoad) {
        m_armAfterLoad = false;
        armTimer1();
    }
}

} // namespace zelvora
