// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The speed-test command.
#include "SpeedTestCommand.h"

#include "BusyGate.h"
#include "Commands.h"
#include "IPListView.h"
#include "MessageBox.h"
#include "SpeedTest.h"
#include "StatusTexts.h"

namespace zelvora {

SpeedTestCommand::SpeedTestCommand(PanelView& panel, StatusView& status, Services services)
    : m_panel(panel)
    , m_status(status)
    , m_services(services)
{
}

void SpeedTestCommand::fill(CommandTable& commands)
{
    // The handler captures this, so the SpeedTestCommand must outlive the table entry it sets
    // here.
    commands.set(Command::SpeedTest, [this] { testSpeed(); });
}

void SpeedTestCommand::testSpeed()
{
    // CmdTestSpeed is not among the buttons the gate locks: it follows CmdRef, which is.
    const BusyGate gate(m_panel);
    // The gate is held until the function returns, so the buttons stay locked through the
    // measurement and both messages; the status view is passed in so the measurement can report on
    // it while it runs.
    const double rate = MeasureDownloadRate(m_services.query, m_services.clock, m_status,
                                            m_services.query.endpoints.speedTestFile());
    const qint64 whole = wholeRateOf(rate);
    const QString title = m_panel.buttonCaption(Button::CmdTestSpeed);
    // A whole rate of zero or less counts as no download at all. The same warning text goes to
    // both the message box and the status panel.
    if (whole <= 0) {
        m_services.messages.show(title, StatusText::speedTestUnreachable(), MessageBox::Icon::Warning);
        m_status.showStatus(StatusText::speedTestUnreachable(), FailureIcon);
        return;
    }
    // A positive rate is shown in two units: its bit rate and its byte rate, both in one measured
    // text.
    const RateTexts texts = rateTexts(whole);
    const QString measured = StatusText::speedMeasured(texts.bitRate, texts.byteRate);
    m_services.messages.show(title, measured, MessageBox::Icon::Information);
    m_status.showStatus(measured, SuccessIcon);
}

} // namespace zelvora
