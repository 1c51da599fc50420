// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Message.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvora::server {

// Asks a client refused for want of room to come back shortly.
constexpr std::string_view kRetryAfter = "Retry-After: 5\r\n";

// A short reply the server makes itself, for a request it refuses.
Response plainReply(int status, std::string_view why);

// The head of a reply the server makes itself before it closes the
// connection, without the fields of a handler's reply.
std::string closingHead(const Response& response, std::string_view headers);

// Sends what fits now and closes: for clients that get nothing more.
// Returns the length of the body.
size_t replyAndClose(int fd, int status, std::string_view why, std::string_view headers = {});

// Appends the head of the reply to `head`: the status line, the fields the
// response asks for, its length, and Connection as the connection goes on.
void appendReplyHead(std::string& head, const Response& response, bool closeAfter, bool http10);

} // namespace zelvora::server
