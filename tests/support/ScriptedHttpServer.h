// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// A loopback HTTP server with a scripted reply, for tests and benchmarks.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QThread>

#include <memory>

namespace zelvora::testing {

class ScriptedListener;

/// Listens on 127.0.0.1 at a free port, in a thread of its own, and answers every request with the reply
/// set last. Connections are kept alive between requests.
class ScriptedHttpServer
{
public:
    struct Reply
    {
        enum class Kind
        {
            Answer, ///< status line, Content-Length, body
            Silent, ///< read the request, never answer
            Close, ///< close the connection without an answer
        };
        Kind kind = Kind::Answer;
        QByteArray body;
        int status = 200;
    };

    ScriptedHttpServer();
    ~ScriptedHttpServer();

    /// "http://127.0.0.1:<port>"
    QString root() const;
    void setReply(const Reply& reply);
    void setBody(const QByteArray& body) { setReply({Reply::Kind::Answer, body, 200}); }
    /// The request targets ("/cgi-bin/...?...") received so far, exactly as sent.
    QList<QByteArray> targets() const;
    /// The bodies of the requests received so far, empty for a GET.
    QList<QByteArray> bodies() const;

    /// A loopback port that nothing listens on, for refused connections.
    static quint16 closedPort();

private:
    QThread m_thread;
    ScriptedListener* m_listener = nullptr;
    quint16 m_port = 0;
};

} // namespace zelvora::testing
