// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "Reply.h"

#include "HttpRequest.h"
#include "common/Numbers.h"

#include <charconv>
#include <cstdint>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace zelvora::server {
namespace {

// The Date header's value, made once a second per thread.
std::string_view httpDate()
{
    // Each thread keeps its own text and the second it stands for, so no lock is needed, and
    // strftime runs only when time() reaches a new second.
    thread_local time_t made = 0;
    thread_local char text[40] = "";
    const time_t now = time(nullptr);
    if (now != made) {
        std::tm tm {};
        gmtime_r(&now, &tm);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
        made = now;
    }
    // The view points into thread-local storage, which this thread overwrites on its first call in
    // a later second.
    return text;
}

} // namespace

using common::appendNumber;

// The body is the reason phrase, then ": why" when a reason is given, then CRLF.
Response plainReply(int status, std::string_view why)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::string(reasonPhrase(status));
    if (!why.empty())
        response.body += std::string(": ") + std::string(why);
    response.body += "\r\n";
    response.noStore = true;
    return response;
}

// Uses body.size() rather than bodySize(), so it fits only replies with an inline body. It sends
// no Date field and always closes. `headers` goes before Content-Length, and each field in it must
// end in CRLF.
std::string closingHead(const Response& response, std::string_view headers)
{
    return "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reasonPhrase(response.status))
        + "\r\nContent-Type: " + response.contentType + "\r\n" + std::string(headers)
        + "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
}

size_t replyAndClose(int fd, int status, std::string_view why, std::string_view headers)
{
    const Response response = plainReply(status, why);
    const std::string bytes = closingHead(response, headers) + response.body;
    // MSG_DONTWAIT sends only what the socket buffer takes now, and the rest is dropped.
    // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE.
    [[maybe_unused]] ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
    // Returns the body length for the log, not the bytes actually sent.
    return response.body.size();
}

void appendReplyHead(std::string& head, const Response& response, bool closeAfter, bool http10)
{
    head += "HTTP/1.1 ";
    appendNumber(head, uint64_t(response.status));
    head += ' ';
    head += reasonPhrase(response.status);
    head += "\r\nDate: ";
    head += httpDate();
    head += "\r\n";
    if (!response.contentType.empty()) {
        head += "Content-Type: ";
        head += response.contentType;
        head += "\r\n";
    }
    if (response.noStore)
        head += "Cache-Control: no-store, no-cache, must-revalidate, max-age=0\r\nPragma: "
                "no-cache\r\nExpires: 0\r\n";
    if (response.status == 405) {
        head += "Allow: ";
        head += response.allow;
        head += "\r\n";
    }
    head += response.headers;
    head += "Content-Length: ";
    // bodySize() prefers source, then staticBody, then body.
    appendNumber(head, response.bodySize());
    head += "\r\n";
    // closeAfter wins. HTTP/1.1 keeps the connection by default, so only HTTP/1.0 needs an
    // explicit keep-alive.
    if (closeAfter)
        head += "Connection: close\r\n";
    else if (http10)
        head += "Connection: keep-alive\r\n";
    head += "\r\n";
}

} // namespace zelvora::server
