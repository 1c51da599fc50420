// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// Platform services that tests script and inspect.
#pragma once

#include "BulkInputDialog.h"
#include "Clock.h"
#include "HttpRequests.h"
#include "HttpTransfer.h"
#include "IPListView.h"
#include "InputBox.h"
#include "MessageBox.h"
#include "ProgramExit.h"
#include "Progress.h"
#include "SaveDialog.h"
#include "SettingsStore.h"
#include "Shell.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <ostream>
#include <vector>

namespace zelvora {

/// A row in a failure message, as the list shows it.
inline void PrintTo(const IPListRow& row, std::ostream* out)
{
    *out << QStringList {row.ID, row.StartIP, row.EndIP, row.Zone1, row.Zone2}.join(u'|').toStdString();
}

} // namespace zelvora

namespace zelvora::testing {

/// Answers a GET with what respond() makes of its address, or else with the fixed reply (a body, or nothing
/// for a failed transfer), and records the addresses asked for.
class FakeTransfer final : public HttpTransfer
{
public:
    void setUp(const QString& address) override { addresses.append(address); }
    std::optional<QByteArray> get() override { return respond ? respond(addresses.last()) : reply; }
    void cancel() override { }

    std::optional<QByteArray> reply;
    std::function<std::optional<QByteArray>(const QString& address)> respond;
    QStringList addresses;
};

/// Records every box, with what the status panel of the watched window showed while the box was "open".
class FakeMessageBox final : public MessageBox
{
public:
    struct Shown
    {
        QString title;
        QString text;
        Icon icon;
        QString statusWhileOpen;
    };

    void watch(const StatusView& view) { m_view = &view; }
    void show(const QString& title, const QString& text, Icon icon) override
    {
        shown.push_back({title, text, icon, m_view ? m_view->statusText() : QString()});
    }

    std::vector<Shown> shown;

private:
    const StatusView* m_view = nullptr;
};

/// Gives the scripted answer and records what it was asked.
class FakeInputBox final : public InputBox
{
public:
    struct Asked
    {
        QString title;
        QString prompt;
        QString text;
    };

    QString ask(const QString& title, const QString& prompt, const QString& text) override
    {
        asked.push_back({title, prompt, text});
        return answer;
    }

    QString answer;
    std::vector<Asked> asked;
};

/// Gives the scripted choice, nothing for Cancel, and records what it was asked.
class FakeSaveDialog final : public SaveDialog
{
public:
    std::optional<Choice> ask(const Request& request) override
    {
        asked.push_back(request);
        return answer;
    }

    std::optional<Choice> answer;
    std::vector<Request> asked;
};

/// Records the addresses handed to the desktop.
class FakeShell final : public Shell
{
public:
    void open(const QString& address) override { opened.append(address); }

    QStringList opened;
};

/// Keeps every request until the test answers it.
class FakeHttpRequests final : public HttpRequests
{
public:
    struct Pending
    {
        QString address;
        std::chrono::milliseconds timeout;
        Done done;
    };

    void get(const QString& address, std::chrono::milliseconds timeout, Done done) override
    {
        pending.push_back({address, timeout, std::move(done)});
    }

    struct Posted
    {
        QString address;
        QByteArray body;
        QString contentType;
        std::chrono::milliseconds timeout;
        Answered done;
    };

    void post(const QString& address, const QByteArray& body, const QString& contentType,
              std::chrono::milliseconds timeout, Answered done) override
    {
        posted.push_back({address, body, contentType, timeout, std::move(done)});
        if (respond)
            answerPost(respond(posted.back()));
    }

    /// Answers the oldest POST still waiting.
    void answerPost(Answer answer)
    {
        Posted first = std::move(posted.front());
        posted.erase(posted.begin());
        answers.push_back(first.body);
        first.done(std::move(answer));
    }

    /// Answers the oldest request still waiting with @p body (nothing for a failure).
    void answer(std::optional<QByteArray> body)
    {
        Pending first = std::move(pending.front());
        pending.erase(pending.begin());
        first.done(std::move(body));
    }

    std::vector<Pending> pending;
    std::vector<Posted> posted; ///< the POSTs still waiting
    QList<QByteArray> answers; ///< the bodies of the POSTs answered, in order
    /// When set, answers each POST at once with what it makes of it.
    std::function<Answer(const Posted& request)> respond;
};

/// Gives the scripted text, nothing for Cancel, and records what it was asked.
class FakeBulkDialog final : public BulkInputDialog
{
public:
    std::optional<QString> ask(const Request& request) override
    {
        asked.push_back(request);
        return answer;
    }

    std::optional<QString> answer;
    std::vector<Request> asked;
};

/// Records the progress shown; cancel() is the user's Cancel.
class FakeProgress final : public Progress
{
public:
    void start(const QString& shownTitle, const QString& text, int max,
               std::function<void()> onCancel) override
    {
        title = shownTitle;
        texts = {text};
        maximum = max;
        values.clear();
        cancelled = std::move(onCancel);
        showing = true;
        ++starts;
    }
    void advance(int value, const QString& text) override
    {
        values.append(value);
        texts.append(text);
    }
    void finish() override
    {
        showing = false;
        cancelled = nullptr;
    }
    void cancel()
    {
        if (cancelled)
            cancelled();
    }

    QString title;
    QStringList texts;
    int maximum = 0;
    QList<int> values;
    bool showing = false;
    int starts = 0;
    std::function<void()> cancelled;
};

/// Settings in memory; every write is recorded as well, in order.
class MemorySettings final : public SettingsStore
{
public:
    QString read(const QString& key, const QString& defaultValue) const override
    {
        return values.value(key, defaultValue);
    }
    void write(const QString& key, const QString& value) override
    {
        values.insert(key, value);
        writes.append({key, value});
    }

    QHash<QString, QString> values;
    QList<std::pair<QString, QString>> writes;
};

/// Gives the scripted readings in turn, then goes on by a second a reading.
class FakeClock final : public Clock
{
public:
    double seconds() override
    {
        last = readings.empty() ? last + 1 : readings.takeFirst();
        return last;
    }

    QList<double> readings;
    double last = 0;
};

/// Counts the times the program was told to end.
class FakeProgramExit final : public ProgramExit
{
public:
    void exitNow() override { ++exits; }

    int exits = 0;
};

} // namespace zelvora::testing
