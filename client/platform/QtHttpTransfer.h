// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// HttpTransfer over QNetworkAccessManager, waiting in a nested event loop.
#pragma once

#include "HttpTransfer.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkReply;

namespace zelvora {

/// HttpTransfer over Qt's network access. get() waits in a nested event loop, so timers, paint events and
/// user input keep being handled while a reply is awaited.
class QtHttpTransfer final : public HttpTransfer
{
public:
    /// @p timeout replaces the request time-out of every set-up; tests shorten it.
    explicit QtHttpTransfer(std::chrono::milliseconds timeout = kRequestTimeout);
    ~QtHttpTransfer() override;

    void setUp(const QString& address) override;
    std::optional<QByteArray> get() override;
    void cancel() override;

private:
    // Made with the first request: most instances wait long for theirs, and making one costs start-up time.
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_timeout;
    QUrl m_address;
};

} // namespace zelvora
