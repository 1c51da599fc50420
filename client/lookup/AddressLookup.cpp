// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The own-address and the typed-address commands.
#include "AddressLookup.h"

#include "BusyGate.h"
#include "Commands.h"
#include "IPListView.h"
#include "InputBox.h"
#include "LookupReply.h"
#include "MessageBox.h"
#include "Numbers.h"
#include "QueryIPServer.h"
#include "StatusTexts.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {
// This page answers with the address the request came from, and that address's location.
const QString kOwnAddressPage = u"getclientip.asp"_s;
// The normalised address is appended right after "IP=" to ask about that address instead of the
// caller's.
const QString kTypedAddressPage = u"getclientip.asp?IP="_s;
// The addresses the warning offers as examples of what to type.
const QString kSampleAddress = u"10.1.43.55"_s;
const QString kSampleIPv6Address = u"2001:db8::1"_s;

// The server gives an empty location for an address in a range it has no data for.
QString shownLocation(const QString& location)
{
    // trimSpaces makes a location of only spaces count as empty too. The replacement text reaches
    // both the message box and the status line.
    return trimSpaces(location).isEmpty() ? u"该地址没有位置数据"_s : location;
}
} // namespace

AddressLookup::AddressLookup(BrowseState& state, PanelView& panel, StatusView& status, Services services)
    : m_state(state)
    , m_panel(panel)
    , m_status(status)
    , m_services(services)
{
}

void AddressLookup::fill(CommandTable& commands)
{
    // Both handlers capture this, so this object must outlive the command table that holds them.
    commands.set(Command::OwnAddress, [this] { lookUpOwnAddress(); });
    commands.set(Command::TypedAddress, [this] { lookUpTypedAddress(); });
}

void AddressLookup::lookUpOwnAddress()
{
    // The gate lives until the method returns, covering the request and both message boxes.
    const BusyGate gate(m_panel);
    m_status.showStatus(StatusText::ownAddressBusy(), BusyIcon);
    QString base = m_services.query.endpoints.lookupBase();
    QString address, location;
    const QString title = m_panel.buttonCaption(Button::CmdLocal);
    if (QueryIPServer(m_services.query, kOwnAddressPage, base, address, location)) {
        // Only this lookup stores the found address. lookUpTypedAddress offers it as the default
        // answer of its input box.
        m_state.sLocalIP = address;
        location = shownLocation(location);
        m_services.messages.show(title, u"本机IP地址: "_s + address + u"\r\n\r\nIP所在地: "_s + location,
                                 MessageBox::Icon::Information);
        m_status.showStatus(StatusText::ownAddressFound(address, location), SuccessIcon);
    } else {
        // On failure, the warning box and the status line show the same text.
        m_services.messages.show(title, StatusText::ownAddressUnreachable(), MessageBox::Icon::Warning);
        m_status.showStatus(StatusText::ownAddressUnreachable(), FailureIcon);
    }
}

void AddressLookup::lookUpTypedAddress()
{
    const QString title = m_panel.buttonCaption(Button::CmdQuery);
    // The last own address found is offered as the answer to edit.
    const QString answer = m_services.input.ask(title, u"输入要查询的IP地址："_s, m_state.sLocalIP);
    const QStringView typed = trimSpaces(answer);
    // A cancelled or blank answer ends quietly, with no warning and no request.
    if (typed.isEmpty())
        return;
    // Only a checked form reaches the request: IPv4 zero-filled, IPv6 canonical, nothing else.
    const std::optional<QString> normalised = typedLookupAddress(typed);
    if (!normalised) {
        m_services.messages.show(title,
                                 u"请正确输入IP地址，例如 "_s + kSampleAddress + u" 或 IPv6 地址（如 "_s
                                     + kSampleIPv6Address + u"）"_s,
                                 MessageBox::Icon::Warning);
        return;
    }

    // The gate is taken only after the input is checked, so the input box and the format warning
    // are shown without it.
    const BusyGate gate(m_panel);
    m_status.showStatus(StatusText::typedAddressBusy(*normalised), BusyIcon);
    QString base = m_services.query.endpoints.lookupBase();
    QString address, location;
    // The server is sent the normalised form, not the text as typed.
    if (QueryIPServer(m_services.query, kTypedAddressPage + *normalised, base, address, location)) {
        location = shownLocation(location);
        m_services.messages.show(title, u"查询IP地址: "_s + address + u"\r\n\r\nIP所在地: "_s + location,
                                 MessageBox::Icon::Information);
        m_status.showStatus(StatusText::typedAddressFound(address, location), SuccessIcon);
    } else {
        // A failed typed lookup reports serverUnreachable, not the own-address text used by
        // lookUpOwnAddress.
        m_services.messages.show(title, StatusText::serverUnreachable(), MessageBox::Icon::Warning);
        m_status.showStatus(StatusText::serverUnreachable(), FailureIcon);
    }
}

} // namespace zelvora
