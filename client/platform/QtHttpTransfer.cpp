// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// HttpTransfer over QNetworkAccessManager, waiting in a nested event loop.
#include "QtHttpTransfer.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

QtHttpTransfer::QtHttpTransfer(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
{
}

QtHttpTransfer::~QtHttpTransfer()
{
    cancel();
}

void QtHttpTransfer::setUp(const QString& address)
{
    cancel();
    m_address = QUrl(address);
}

std::optional<QByteArray> QtHttpTransfer::get()
{
    // Plain HTTP only (and its TLS form for a server root that asks for it): the manager would otherwise
    // also read local files or data: addresses.
    const QString scheme = m_address.scheme();
    if (!m_address.isValid() || (scheme != u"http"_s && scheme != u"https"_s))
        return std::nullopt;

    QNetworkRequest request(m_address);
    request.setTransferTimeout(int(m_timeout.count()));
    if (!m_manager)
        m_manager = std::make_unique<QNetworkAccessManager>();
    QNetworkReply* reply = m_manager->get(request);
    m_reply = reply;
    QPointer<QNetworkReply> alive = reply;

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();

    // The instance itself went away while we waited (its window closed): touch nothing of it.
    if (!alive)
        return std::nullopt;

    // The loop also ends when the application quits, or when a later set-up on this instance cancelled the
    // reply (and a nested get() may have replaced m_reply meanwhile): only a finished, error-free reply
    // counts.
    std::optional<QByteArray> body;
    if (reply->isFinished() && reply->error() == QNetworkReply::NoError)
        body = reply->readAll();
    else
        reply->abort();
    if (m_reply == reply)
        m_reply.clear();
    reply->deleteLater();
    return body;
}

void QtHttpTransfer::cancel()
{
    if (m_reply && m_reply->isRunning())
        m_reply->abort();
}

} // namespace zelvora
