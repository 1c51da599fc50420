// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The HTTP requests that nobody waits for: their answers arrive later.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zelvora {

/// GETs and POSTs that return at once; each answer arrives later through its callback, on the thread that
/// asked.
class HttpRequests
{
public:
    using Done = std::function<void(std::optional<QByteArray> body)>;

    /// What a POST got back. An error status comes with its body, which may say why.
    struct Answer
    {
        int status = 0; ///< the HTTP status; 0 when no whole answer came (refused, broken off, too late)
        QByteArray body;
    };
    using Answered = std::function<void(Answer answer)>;

    virtual ~HttpRequests() = default;

    /// Starts a GET of @p address. @p done runs once with the body, or with nothing when the request fails,
    /// gets an error status or no whole answer within @p timeout. It does not run once the service is gone.
    virtual void get(const QString& address, std::chrono::milliseconds timeout, Done done) = 0;

    /// Starts a POST of @p body, of the type @p contentType, to @p address. @p done runs once with the
    /// answer; one that is not whole within @p timeout counts as none. It does not run once the service is
    /// gone.
    virtual void post(const QString& address, const QByteArray& body, const QString& contentType,
                      std::chrono::milliseconds timeout, Answered done)
        = 0;
};

} // namespace zelvora
