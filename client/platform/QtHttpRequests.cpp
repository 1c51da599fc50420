// Zelvora2007 - IPv4 allocation browser
// HttpRequests over QNetworkAccessManager.
#include "QtHttpRequests.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace zelvora {

QtHttpRequests::~QtHttpRequests()
{
    // Requests still on their way die with the manager, and their callbacks with them.
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>())
        reply->disconnect();
}

void QtHttpRequests::get(const QString& address, std::chrono::milliseconds timeout, Done done)
{
    QNetworkRequest request {QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    // A deadline for the whole answer, not only for silence between its bytes.
    QTimer::singleShot(timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            done(std::nullopt);
            return;
        }
        done(reply->readAll());
    });
}

} // namespace zelvora
