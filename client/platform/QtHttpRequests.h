// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// HttpRequests over QNetworkAccessManager.
#pragma once

#include "HttpRequests.h"

#include <QNetworkAccessManager>

namespace zelvora {

/// HttpRequests over a QNetworkAccessManager of its own.
class QtHttpRequests final : public HttpRequests
{
public:
    QtHttpRequests() = default;
    ~QtHttpRequests() override;
    QtHttpRequests(const QtHttpRequests&) = delete;
    QtHttpRequests& operator=(const QtHttpRequests&) = delete;

    void get(const QString& address, std::chrono::milliseconds timeout, Done done) override;
    void post(const QString& address, const QByteArray& body, const QString& contentType,
              std::chrono::milliseconds timeout, Answered done) override;

private:
    QNetworkAccessManager m_network;
};

} // namespace zelvora
