// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The HTTP transfer service: one synchronous GET on a client instance.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace zelvora {

/// How long a transfer may go without any answer from the server.
inline constexpr std::chrono::milliseconds kRequestTimeout = std::chrono::seconds(120);

/// One HTTP client instance. The window owns three (Inet1 for page loads, Inet2 for address lookups, Inet3
/// for the speed test), so that a request of one kind never cancels one of another kind.
class HttpTransfer
{
public:
    virtual ~HttpTransfer() = default;

    /// Cancels the transfer in progress on this instance, if any, then sets the protocol (HTTP), the request
    /// time-out and the address of the next get().
    virtual void setUp(const QString& address) = 0;

    /// Fetches the address given to setUp() with a GET and returns the body, or nothing when the transfer
    /// cannot connect, is refused, answers with an error status, gets no answer in time or is cancelled.
    /// Synchronous for the caller; the window's events keep being dispatched while it waits.
    virtual std::optional<QByteArray> get() = 0;

    /// Aborts the transfer in progress, which makes its get() fail.
    virtual void cancel() = 0;

    /// The whole transfer: setUp() then get().
    std::optional<QByteArray> fetch(const QString& address)
    {
        setUp(address);
        return get();
    }
};

} // namespace zelvora
