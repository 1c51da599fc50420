// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// A loopback HTTP server with a scripted reply, for tests and benchmarks.
#include "ScriptedHttpServer.h"

#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>

namespace zelvora::testing {

using namespace Qt::Literals::StringLiterals;

// Runs in the server's thread. It owns the QTcpServer and every accepted socket as children. The
// mutex guards the reply, targets and bodies, because the test thread reads and sets them.
class ScriptedListener : public QObject
{
public:
    quint16 listen()
    {
        m_server = new QTcpServer(this);
        // Port 0 lets the system pick a free port. A return value of 0 means listening failed.
        if (!m_server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                // Giving the socket this parent ties its lifetime to the listener.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
        return m_server->serverPort();
    }

    void setReply(const ScriptedHttpServer::Reply& reply)
    {
        QMutexLocker locker(&m_mutex);
        m_reply = reply;
    }

    QList<QByteArray> targets() const
    {
        QMutexLocker locker(&m_mutex);
        return m_targets;
    }

    QList<QByteArray> bodies() const
    {
        QMutexLocker locker(&m_mutex);
        return m_bodies;
    }

private:
    // Appends whatever has arrived to this socket's buffer. It then handles every complete request
    // in the buffer, since one read can hold several requests or only part of one.
    void serve(QTcpSocket* socket)
    {
        QByteArray& pending = m_pending[socket];
        pending += socket->readAll();
        for (qsizetype end; (end = pending.indexOf("\r\n\r\n")) >= 0;) {
            const QByteArray requestLine = pending.left(pending.indexOf("\r\n"));
            // A POST's body follows its head; the request is whole once all of it is here.
            qsizetype length = 0;
            // The header name is matched in lower case. mid(15) skips the 15 characters of
            // "content-length:", and trimmed() drops the spaces and the '\r' left over from
            // splitting on '\n'.
            for (const QByteArray& header : pending.left(end).split('\n')) {
                if (header.toLower().startsWith("content-length:"))
                    length = header.mid(15).trimmed().toLongLong();
            }
            // For example, if the head ends at offset 100 and the length is 20, the request is not
            // complete until the buffer holds 124 bytes. Until then, the buffer is kept for the
            // next readyRead.
            if (pending.size() < end + 4 + length)
                break;
            const QByteArray body = pending.mid(end + 4, length);
            // Removing the handled request lets the next pass of the loop find the one after it.
            pending.remove(0, end + 4 + length);
            ScriptedHttpServer::Reply reply;
            {
                QMutexLocker locker(&m_mutex);
                // For "GET /a?b HTTP/1.1", the second field is "/a?b". value(1) gives an empty
                // array when the line has no space.
                m_targets.append(requestLine.split(' ').value(1));
                m_bodies.append(body);
                // The reply is copied while the lock is held, so a setReply from the test thread
                // cannot change it while it is being written.
                reply = m_reply;
            }
            switch (reply.kind) {
            case ScriptedHttpServer::Reply::Kind::Answer:
                socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n"
                              + "Content-Type: text/html\r\nContent-Length: "
                              + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body);
                break;
            case ScriptedHttpServer::Reply::Kind::Silent:
                break;
            // Drops the socket's buffer and returns, so any requests still buffered behind this
            // one are never answered.
            case ScriptedHttpServer::Reply::Kind::Close:
                m_pending.remove(socket);
                socket->disconnectFromHost();
                return;
            }
        }
    }

    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_pending;
    mutable QMutex m_mutex;
    QList<QByteArray> m_bodies;
    ScriptedHttpServer::Reply m_reply;
    QList<QByteArray> m_targets;
};

// The listener is created without a parent so it can move to m_thread. The blocking call runs
// listen() in that thread, which sets m_port before the constructor returns.
ScriptedHttpServer::ScriptedHttpServer()
{
    m_thread.start();
    m_listener = new ScriptedListener;
    m_listener->moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        m_listener, [this] { m_port = m_listener->listen(); }, Qt::BlockingQueuedConnection);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The listener is deleted in its own thread, and its server and sockets go with it, before the
    // thread is stopped.
    QMetaObject::invokeMethod(
        m_listener, [this] { delete m_listener; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString ScriptedHttpServer::root() const
{
    return u"http://127.0.0.1:%1"_s.arg(m_port);
}

void ScriptedHttpServer::setReply(const Reply& reply)
{
    m_listener->setReply(reply);
}

QList<QByteArray> ScriptedHttpServer::targets() const
{
    return m_listener->targets();
}

QList<QByteArray> ScriptedHttpServer::bodies() const
{
    return m_listener->bodies();
}

// Binds port 0 to learn a free port, then closes it, so nothing listens there unless another
// program takes the port in the meantime.
quint16 ScriptedHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace zelvora::testing
