// Zelvora2007 - benchmarks
// SPDX-License-Identifier: MIT
// The reference of the client's benchmarks: a bare GET with Qt's network access.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace zelvora::bench {

/// One GET of @p request, waited for in an event loop: its time in nanoseconds, or -1 for an empty body.
inline qint64 bareGet(QNetworkAccessManager& manager, const QNetworkRequest& request)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    const qint64 elapsed = clock.nsecsElapsed();
    reply->deleteLater();
    return body.isEmpty() ? -1 : elapsed;
}

/// An idle pause before a timed request: a loopback round trip after a pause costs more than one right after
/// another, so both sides of a comparison start after the same pause.
inline void idlePause()
{
    QEventLoop idle;
    QTimer::singleShot(2, &idle, &QEventLoop::quit);
    idle.exec();
}

} // namespace zelvora::bench
