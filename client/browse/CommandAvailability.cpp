// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Keeps the menus and the query buttons in step with the list and the idle flag.
#include "CommandAvailability.h"

#include "StatusTexts.h"

#include <variant>

namespace zelvora {

namespace {

// Enabled while the list holds rows.
constexpr MenuItem kRowItems[] = {
    MenuItem::m_edit_copy, MenuItem::m_edit_selall, MenuItem::m_file_outputsel, MenuItem::m_file_outputall,
    MenuItem::m_r_1_1,     MenuItem::m_r_1_2,       MenuItem::m_r_2_1,          MenuItem::m_r_2_2,
};

// One rule of a tick: the target's enabled state is made equal to the enabled flag of the source
// button.
struct Mirror
{
    // A menu item or another button, so that a single table drives both kinds of writes.
    std::variant<MenuItem, Button> target;
    // No source is also a target in kMirrors, so one pass settles every pair and the order in the
    // table does not change the result.
    Button source;
};

// In this order, each written only when it differs from its source.
const Mirror kMirrors[] = {
    {MenuItem::m_view_prev, Button::CmdPrev},   {MenuItem::m_view_next, Button::CmdNext},
    {MenuItem::m_r_4_1, Button::CmdPrev},       {MenuItem::m_r_4_2, Button::CmdNext},
    {MenuItem::m_view_refresh, Button::CmdRef}, {MenuItem::m_r_3_1, Button::CmdRef},
    {Button::CmdQueryDM, Button::CmdRef},       {MenuItem::m_view_querydm, Button::CmdRef},
    {Button::CmdTestSpeed, Button::CmdRef},     {MenuItem::m_view_testspeed, Button::CmdRef},
    {Button::CmdBrowser, Button::CmdRef},       {MenuItem::m_view_browserall, Button::CmdRef},
    {Button::CmdLocal, Button::CmdRef},         {MenuItem::m_view_localip, Button::CmdRef},
    {Button::CmdQuery, Button::CmdRef},         {MenuItem::m_view_queryip, Button::CmdRef},
    {MenuItem::m_view_bulkip, Button::CmdRef},
};

} // namespace

// The timer is only set up here; setInterval does not start a QTimer, so nothing ticks until it is
// started through Timer2().
CommandAvailability::CommandAvailability(const RowsView& rows, PanelView& panel, StatusView& status,
                                         MenuView& menus, QObject* parent)
    : QObject(parent)
    , m_rows(rows)
    , m_panel(panel)
    , m_status(status)
    , m_menus(menus)
{
    m_timer2.setInterval(50);
    connect(&m_timer2, &QTimer::timeout, this, &CommandAvailability::tick);
}

void CommandAvailability::tick()
{
    // The eight row items are written on every tick, whether or not they already match.
    const bool hasRows = m_rows.rowCount() > 0;
    for (MenuItem item : kRowItems)
        m_menus.setItemEnabled(item, hasRows);

    // The custom pointer is chosen only when the whole status text equals the data-source text;
    // any other text, empty included, gives the default arrow.
    const StatusPointer pointer
        = m_status.statusText() == StatusText::dataSource() ? StatusPointer::Custom : StatusPointer::Default;
    if (m_status.statusPointer() != pointer)
        m_status.setStatusPointer(pointer);

    for (const Mirror& mirror : kMirrors) {
        // The source is read again for each pair, so two pairs sharing CmdRef see the same flag
        // within one tick.
        const bool enabled = m_panel.isButtonEnabled(mirror.source);
        if (const MenuItem* item = std::get_if<MenuItem>(&mirror.target)) {
            if (m_menus.isItemEnabled(*item) != enabled)
                m_menus.setItemEnabled(*item, enabled);
        } else {
            // The variant holds exactly one of its two types, so when it is not a MenuItem this
            // get cannot throw.
            const Button button = std::get<Button>(mirror.target);
            if (m_panel.isButtonEnabled(button) != enabled)
                m_panel.setButtonEnabled(button, enabled);
        }
    }
}

// Only CmdRef, CmdPrev and CmdNext are sources in kMirrors, so a change of any other button has
// nothing to pass on and waits for the timer.
void CommandAvailability::buttonChanged(Button button)
{
    if (button == Button::CmdRef || button == Button::CmdPrev || button == Button::CmdNext)
        tick();
}

} // namespace zelvora
