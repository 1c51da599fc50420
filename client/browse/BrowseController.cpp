// Zelvora2007 - IPv4 allocation browser
// The commands that move through the address table, and the load cycle that runs every page load.
#include "BrowseController.h"

#include "IPListPage.h"
#include "InputBox.h"
#include "MessageBox.h"
#include "Numbers.h"
#include "SettingsStore.h"
#include "StatusTexts.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {
const QString PlaceNameKey = u"qstr"_s;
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

void BrowseController::browseAll()
{
    m_state.nQType = 0;
    m_state.nPageNum = 1;
    armTimer1();
}

void BrowseController::queryPlaceName()
{
    const QString offered = m_services.settings.read(PlaceNameKey, u"北京"_s);
    const QString answer = m_services.input.ask(m_view.panel.buttonCaption(Button::CmdQueryDM),
                                                u"输入要查询的地名："_s, offered);
    const QString name = trimSpaces(answer).toString();
    if (name.isEmpty())
        return;
    // The server takes the name with its single quotes doubled; the setting keeps it as typed.
    m_state.sQStr = QString(name).replace(u'\'', u"''"_s);
    m_services.settings.write(PlaceNameKey, name);
    m_state.nQType = 1;
    m_state.nPageNum = 1;
    armTimer1();
}

void BrowseController::previousPage()
{
    --m_state.nPageNum;
    if (m_state.nPageNum > 0)
        armTimer1();
    else
        m_view.panel.setButtonEnabled(Button::CmdPrev, false);
}

void BrowseController::nextPage()
{
    ++m_state.nPageNum;
    if (m_state.nPageNum <= m_state.nPageCount)
        armTimer1();
    else
        m_view.panel.setButtonEnabled(Button::CmdNext, false);
}

void BrowseController::jump()
{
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

    const bool loaded
        = LoadIPListPage(m_services.query, m_state, m_view.pageView(), m_state.nPageNum, m_state.nPageLine);
    if (loaded) {
        m_view.status.showStatus(StatusText::dataSource(), SuccessIcon);
    } else {
        m_services.messages.show(m_view.title.windowCaption(), StatusText::serverUnreachable(),
                                 MessageBox::Icon::Warning);
        m_view.status.showStatus(StatusText::serverUnreachable(), FailureIcon);
        setPageButtons(m_view.panel, m_state);
    }

    m_loading = false;
    emit loadCycleFinished(loaded);
    if (m_armAfterLoad) {
        m_armAfterLoad = false;
        armTimer1();
    }
}

} // namespace zelvora
