// Zelvora2007 - IPv4 allocation browser
// The HTTP requests that nobody waits for: their answers arrive later.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace zelvora {

/// GETs that return at once; each answer arrives later through its callback, on the thread that asked.
class HttpRequests
{
public:
    using Done = std::function<void(std::optional<QByteArray> body)>;

    virtual ~HttpRequests() = default;

    /// Starts a GET of @p address. @p done runs once with the body, or with nothing when the request fails,
    /// gets an error status or no whole answer within @p timeout. It does not run once the service is gone.
    virtual void get(const QString& address, std::chrono::milliseconds timeout, Done done) = 0;
};

} // namespace zelvora
