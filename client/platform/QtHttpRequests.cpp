// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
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

namespace {

QNetworkRequest requestOf(const QString& address)
{
    QNetworkRequest request {QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}

// An error status is still an answer, and its body may say why; a transfer that broke off, was refused or
// was aborted at its deadline is none.
bool isWholeAnswer(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::ProtocolInvalidOperationError
            && error <= QNetworkReply::UnknownServerError);
}

} // namespace

void QtHttpRequests::get(const QString& address, std::chrono::milliseconds timeout, Done done)
{
    QNetworkReply* reply = m_network.get(requestOf(address));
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

void QtHttpRequests::post(const QString& address, const QByteArray& body, const QString& contentType,
                          std::chrono::milliseconds timeout, Answered done)
{
    QNetworkRequest request = requestOf(address);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = m_network.post(request, body);
    QTimer::singleShot(timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || !isWholeAnswer(reply->error())) {
            done({});
            return;
        }
        done({status.toInt(), reply->readAll()});
    });
}

} // namespace zelvora
