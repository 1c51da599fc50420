// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The bulk lookup command: many addresses at once, their answers in the address list.
#include "BulkLookupCommand.h"

#include "BrowseView.h"
#include "BulkInputDialog.h"
#include "BulkLookup.h"
#include "BusyGate.h"
#include "Commands.h"
#include "HttpRequests.h"
#include "HttpTransfer.h"
#include "MessageBox.h"
#include "Progress.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

// Holds one run's state, from the start of a lookup until end() resets m_run. The gate is built
// from the panel when the run starts and goes away with it.
struct BulkLookupCommand::Run
{
    Run(PanelView& panel, QStringList all, quint64 number)
        : gate(panel)
        , lines(std::move(all))
        , id(number)
    {
        // The line total is fixed here. done, found, notAddress and notFound grow as chunks are
        // taken.
        counts.lines = lines.size();
    }

    BusyGate gate;
    QStringList lines;
    quint64 id;
    StatusText::BulkCounts counts;
    bool listed = false; ///< the list holds this run's rows, and no longer the page before
};

// m_self holds a pointer to this object, and requests keep only weak references to it. Once the
// object is destroyed, a late answer's lock fails.
BulkLookupCommand::BulkLookupCommand(Endpoints endpoints, RowsView& rows, PanelView& panel,
                                     StatusView& status, const TitleView& title, Services services)
    : m_endpoints(std::move(endpoints))
    , m_rows(rows)
    , m_panel(panel)
    , m_status(status)
    , m_title(title)
    , m_services(services)
    , m_self(std::make_shared<BulkLookupCommand*>(this))
{
}

BulkLookupCommand::~BulkLookupCommand()
{
    // A run still open at destruction closes its progress bar. Its pending answer then finds
    // m_self gone.
    if (m_run)
        m_services.progress.finish();
}

void BulkLookupCommand::fill(CommandTable& commands)
{
    commands.set(Command::BulkLookup, [this] { lookUp(); });
}

void BulkLookupCommand::lookUp()
{
    // The item follows the idle flag within a tick; a choice that came in before it did is dropped here.
    if (m_run || !m_panel.isButtonEnabled(Button::CmdRef))
        return;
    // Texts follow the captions at the time of asking. take() and end() look them up again, so
    // they follow any change made during the run.
    const BulkTexts& texts = bulkTexts(m_title.showsEnglishCaptions());
    const std::optional<QString> text = m_services.dialog.ask(
        {texts.title, texts.prompt, texts.openCaption, texts.openTitle, texts.fileTypes, m_lastText,
         [this](const QString& path) { return readAddressFile(m_services.files, path); }});
    // Cancel in the dialog gives no text and ends here. Blank text ends just below. Neither case
    // changes m_lastText.
    if (!text)
        return;
    QStringList lines = splitBulkLines(*text);
    if (allBlank(lines))
        return;
    // Offered again next time: after a failure or Cancel, or to look the same lines up later.
    m_lastText = *text;
    // m_lastText is saved before this check, so a list that is too long is offered again, ready to
    // be cut down.
    if (lines.size() > kBulkLineLimit) {
        m_services.messages.show(
            texts.title,
            u"共有 %1 行，一次最多可以查询 %2 行。请分成几次查询。"_s.arg(lines.size()).arg(kBulkLineLimit),
            MessageBox::Icon::Warning);
        return;
    }

    // ++m_runs gives each run a new id, the first being 1. Answers carry the id of the run that
    // sent them.
    m_run = std::make_unique<Run>(m_panel, std::move(lines), ++m_runs);
    m_status.showStatus(StatusText::bulkBusy(m_run->counts), BusyIcon);
    // The bar counts in lines, e.g. 0 of 12000. Its Cancel ends the run at once, even with a
    // request in flight, and that request's answer is later dropped by its callback.
    m_services.progress.start(texts.title, texts.progress.arg(0).arg(m_run->counts.lines),
                              int(m_run->counts.lines), [this] { end(Ending::Cancelled); });
    send();
}

void BulkLookupCommand::send()
{
    // Each chunk starts at counts.done, the first line not yet answered. With 12000 short lines
    // that is 0, 5000 and 10000, unless the byte limit cuts a chunk shorter.
    const BulkChunk chunk = bulkChunk(m_run->lines, m_run->counts.done);
    // Only a weak reference and the run id go into the callback. This way neither a destroyed
    // command nor a newer run receives this answer.
    const std::weak_ptr<BulkLookupCommand*> self = m_self;
    const quint64 id = m_run->id;
    m_services.requests.post(
        m_endpoints.bulkLookup(), chunk.body, u"application/json"_s, kRequestTimeout,
        [self, id, first = chunk.first, count = chunk.count](HttpRequests::Answer answer) {
            const std::shared_ptr<BulkLookupCommand*> alive = self.lock();
            // The answer of a run that was cancelled meanwhile is dropped.
            if (!alive || !(*alive)->m_run || (*alive)->m_run->id != id)
                return;
            (*alive)->take(first, count, answer.status, answer.body);
        });
}

void BulkLookupCommand::take(qsizetype first, qsizetype count, int status, const QByteArray& body)
{
    const QString where = u"第 %1 至 %2 行："_s.arg(first + 1).arg(first + count);
    // Status 0 means no HTTP answer came. Any status other than 200 is put into words by
    // bulkRefusal.
    if (status == 0)
        return end(Ending::Broken, where + u"无法从IP查询服务器获取数据，请检查网络连接或稍后重试。"_s);
    if (status != 200)
        return end(Ending::Broken, where + bulkRefusal(status, body));
    const BulkReading reading = readBulkAnswer(body, count);
    if (!reading.answers)
        return end(Ending::Broken, where + reading.problem);

    Run& run = *m_run;
    // The previous page's rows are cleared only with the first usable answer. A run that breaks or
    // is cancelled before then leaves that page listed.
    if (!run.listed) {
        m_rows.clearRows();
        run.listed = true;
    }
    for (qsizetype i = 0; i < count; ++i) {
        const BulkAnswer& answer = (*reading.answers)[i];
        m_rows.addRow(bulkRow(first + i + 1, run.lines[first + i], answer));
        switch (answer.kind) {
        case BulkAnswer::Kind::Found:
            ++run.counts.found;
            break;
        case BulkAnswer::Kind::NotAddress:
            ++run.counts.notAddress;
            break;
        case BulkAnswer::Kind::NotFound:
            ++run.counts.notFound;
            break;
        // Refused lines get a row but count in none of the three tallies.
        case BulkAnswer::Kind::Refused:
            break;
        }
    }
    run.counts.done = first + count;
    // When every line is done, the run ends here without a further progress step.
    if (run.counts.done == run.counts.lines)
        return end(Ending::Finished);

    m_status.showStatus(StatusText::bulkBusy(run.counts), BusyIcon);
    const BulkTexts& texts = bulkTexts(m_title.showsEnglishCaptions());
    // The id is copied because advance may run Cancel, which destroys the Run that run refers to.
    const quint64 id = run.id;
    m_services.progress.advance(int(run.counts.done),
                                texts.progress.arg(run.counts.done).arg(run.counts.lines));
    // Advancing a modal bar lets events through, among them the bar's Cancel, which ends the run.
    if (m_run && m_run->id == id)
        send();
}

void BulkLookupCommand::end(Ending ending, const QString& problem)
{
    // This requires a run, since it reads m_run's counts. The counts are copied before the reset
    // below.
    m_services.progress.finish();
    const StatusText::BulkCounts counts = m_run->counts;
    switch (ending) {
    case Ending::Finished:
        m_status.showStatus(StatusText::bulkFinished(counts), SuccessIcon);
        break;
    case Ending::Cancelled:
        m_status.showStatus(StatusText::bulkCancelled(counts), FailureIcon);
        break;
    case Ending::Broken:
        // A broken run is reported in a message box as well as the status panel. The second
        // sentence depends on whether any rows were listed.
        m_services.messages.show(
            bulkTexts(m_title.showsEnglishCaptions()).title,
            problem + u"\n\n"_s
                + (counts.done > 0 ? u"已查询 %1 / %2 行，这些行的结果已列出。"_s : u"已查询 %1 / %2 行。"_s)
                      .arg(counts.done)
                      .arg(counts.lines),
            MessageBox::Icon::Warning);
        m_status.showStatus(StatusText::bulkBroken(counts), FailureIcon);
        break;
    }
    // The buttons come back last, as after the other lookups.
    m_run.reset();
}

} // namespace zelvora
