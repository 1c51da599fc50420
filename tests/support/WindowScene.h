// Zelvora2007 - IPv4 allocation browser
// The main window over scripted platform services.
#pragma once

#include "Fakes.h"
#include "FrmIPList.h"
#include "Gbk.h"
#include "QtFileSystem.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace zelvora::testing {

/// A reply from a table of 10 pages at any rows per page. Each page holds two rows named after it ("p3r1",
/// "p3r2").
inline std::optional<QByteArray> tenPageTable(const QString& address)
{
    const QUrlQuery query(QUrl(address).query());
    const QString page = query.queryItemValue(QStringLiteral("PageNum"));
    const QString rows = query.queryItemValue(QStringLiteral("PageLine"));
    const QString header = QStringLiteral("[%1-10-%2-%3]").arg(rows.toInt() * 10).arg(page, rows);
    return encodeGbk(QStringList {header, QStringLiteral("p%1r1*1.0.0.0*1.0.0.255*北京市*联通").arg(page),
                                  QStringLiteral("p%1r2*1.0.1.0*1.0.1.255*北京市*电信").arg(page), header}
                         .join(QStringLiteral("\r\n")));
}

/// The main window (FrmIPList or a class made from it), whose transfers go to @p transfer and whose boxes and
/// settings are scripted. Unless @p asMade, its page controls stand as start-up leaves them with an empty
/// store: 50 rows per page and page 1 to load, with nothing armed yet.
template<typename Window> struct BasicWindowScene
{
    explicit BasicWindowScene(HttpTransfer& transfer,
                              const QString& serverRoot = QStringLiteral("http://127.0.0.1:1"),
                              bool asMade = false)
        : client {Endpoints(serverRoot), transfer, transfer, transfer,
                  ReplySpool(files, folder.path() + QDir::separator())}
    {
        messages.watch(window);
        if (asMade)
            return;
        window.setCurrentIndex(Combo::Combo2, 0);
        window.addItems(Combo::Combo3, {QStringLiteral("1")});
        window.setCurrentIndex(Combo::Combo3, 0);
        state.nPageNum = 1;
        state.nPageLine = 50;
    }

    /// Lets an armed Timer1 tick and waits for its load cycle to end. False when nothing was armed.
    bool settle()
    {
        if (!controller.Timer1().isActive())
            return false;
        QEventLoop loop;
        QObject::connect(&controller, &BrowseController::loadCycleFinished, &loop, &QEventLoop::quit);
        loop.exec();
        return true;
    }

    QTemporaryDir folder;
    QtFileSystem files;
    QueryClient client;
    FakeMessageBox messages;
    FakeInputBox input;
    MemorySettings settings;
    FakeProgramExit exit;
    Window window {{{client, messages, input, settings}, exit}};
    BrowseState& state = window.state();
    BrowseController& controller = window.controller();
};

using WindowScene = BasicWindowScene<FrmIPList>;

} // namespace zelvora::testing
