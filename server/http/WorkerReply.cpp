// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

// A worker sending replies: the head, a body whole or made as it goes, and
// what the connection does after.

#include "Reply.h"
#include "Worker.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zelvora::server {

// Resets every send field of the connection and takes one of four kinds of body: none for a HEAD
// reply, a source pulled piece by piece, a static body sent in place, or an owned string moved
// into the connection. The fields of any earlier reply are overwritten, and the matching
// finishReply undoes the in-progress count taken here.
void HttpServer::Worker::startReply(Connection& c, Response response, bool headOnly, bool keepAlive,
                                    bool http10)
{
    // A reply to a request being read is timed from that request's first bytes; any other reply is
    // timed from now.
    c.logStart = c.receiving ? c.requestStart : Clock::now();
    c.receiving = false;
    // Once the server stops listening, each reply closes its connection, so keep-alive connections
    // drain instead of staying open.
    c.closeAfter = !keepAlive || !server.m_listening.load();
    std::string& head = c.head;
    head.clear();
    appendReplyHead(head, response, c.closeAfter, http10);

    c.headSent = 0;
    c.body = {};
    c.bodyOffset = 0;
    c.bodySent = 0;
    // Counts the body bytes this reply will send, which is zero for HEAD whatever the response
    // holds.
    c.bodyTotal = headOnly ? 0 : response.bodySize();
    c.replyCharge = 0;
    if (headOnly) {
        c.ownBody.clear();
        c.pinned.reset();
    } else if (response.source) {
        c.source = std::move(response.source);
        c.sourceLeft = response.sourceSize;
        // Only one piece of a source is held at a time, in c.piece, so the budget is charged one
        // piece rather than the whole size.
        c.replyCharge = BodySource::kPiece;
    } else if (response.staticBody) {
        c.ownBody.clear();
        // A static body is viewed where it lies and is not copied, so it leaves replyCharge at
        // zero.
        c.body = *response.staticBody;
    } else {
        c.ownBody = std::move(response.body);
        c.body = c.ownBody;
        c.replyCharge = c.ownBody.size();
    }
    // Made already, or bounded by a piece: counted, never refused.
    server.m_budget.take(c.replyCharge);
    c.sending = true;
    c.logStatus = response.status;
    c.rateSince = Clock::now();
    c.rateSentAt = 0;
    // Counted down in finishReply, including for an interim reply.
    ++server.m_inProgress;
}

// Returns true once the head and the whole body are sent; returns false when the socket would
// block (and EPOLLOUT is requested) or when the connection was closed.
bool HttpServer::Worker::flush(Connection& c)
{
    for (;;) {
        // The next piece is fetched only after the current view is fully sent, because c.body
        // views c.piece and clearing it earlier would drop unsent bytes.
        if (c.bodyOffset == c.body.size() && c.source && c.sourceLeft > 0) {
            c.piece.clear();
            c.source->next(c.piece);
            if (c.piece.empty() || c.piece.size() > c.sourceLeft) {
                // The body would not match its Content-Length: end the
                // connection rather than send a wrong reply.
                close(c, "abandoned:bad-body");
                return false;
            }
            // For example, with sourceSize 10000 and pieces of 4096 this goes 10000, 5904, 1808; a
            // next piece longer than 1808 bytes is refused above.
            c.sourceLeft -= c.piece.size();
            c.body = c.piece;
            c.bodyOffset = 0;
        }
        // The head and the body go out in one sendmsg call, head first.
        iovec parts[2];
        int count = 0;
        if (c.headSent < c.head.size())
            parts[count++] = {c.head.data() + c.headSent, c.head.size() - c.headSent};
        if (c.bodyOffset < c.body.size())
            parts[count++] = {const_cast<char*>(c.body.data()) + c.bodyOffset, c.body.size() - c.bodyOffset};
        if (count == 0)
            return true;
        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        // MSG_NOSIGNAL makes a peer that has closed give EPIPE rather than raise SIGPIPE.
        const ssize_t n = ::sendmsg(c.fd, &message, MSG_NOSIGNAL);
        if (n > 0) {
            // Bytes sent fill the rest of the head first, then the body: with 120 head bytes left
            // and n = 500, headSent grows by 120 and the body offset grows by 380.
            const size_t ofHead = std::min(size_t(n), c.head.size() - c.headSent);
            c.headSent += ofHead;
            c.bodyOffset += size_t(n) - ofHead;
            c.bodySent += size_t(n) - ofHead;
            c.lastActivity = Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            want(c, EPOLLOUT);
            return false;
        }
        // A return of zero or any other error ends the connection.
        close(c);
        return false;
    }
}

void HttpServer::Worker::finishReply(Connection& c)
{
    c.sending = false;
    --server.m_inProgress;
    // No log line and no memory release here: the held request head, its body and their budget
    // charge must last until the real reply.
    if (c.interim) {
        c.interim = false; // the reply itself is yet to come
        return;
    }
    AccessLog::Entry entry = logEntry(c);
    entry.note = c.logNote;
    server.m_log.write(entry);
    c.logNote = {};
    // Done before linger so the memory and the budget come back even when the connection then
    // ends.
    releaseMemory(c);
    if (c.closeAfter)
        linger(c);
}

// Buffers at or under their limit keep their capacity for the next request on a keep-alive
// connection; larger ones are freed.
void HttpServer::Worker::releaseMemory(Connection& c)
{
    // A large reply and the long body it read give their memory back.
    if (c.ownBody.capacity() > kMaxRequestBody)
        std::string().swap(c.ownBody);
    else
        c.ownBody.clear();
    c.body = {};
    c.source.reset();
    c.sourceLeft = 0;
    std::string().swap(c.piece);
    c.pinned.reset();
    if (c.heldBody.capacity() > kMaxKeptBody)
        std::string().swap(c.heldBody);
    else
        c.heldBody.clear();
    // Both charges are zeroed after being given back, so a second call returns nothing twice.
    server.m_budget.give(c.replyCharge + c.bodyCharge);
    c.replyCharge = 0;
    c.bodyCharge = 0;
}

} // namespace zelvora::server
