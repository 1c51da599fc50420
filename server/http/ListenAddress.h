// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "NetAddress.h"

#include <cstdint>
#include <stdexcept>
#include <string>

struct sockaddr_storage;

namespace zelvora::server {

class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The address part and port of a listen address: "127.0.0.1:8480",
// "[::]:80". Throws HttpError for anything else.
struct ListenAddress
{
    NetAddress address;
    bool ipv6 = false; // written in brackets: bind an IPv6 socket
    uint16_t port = 0;
};
ListenAddress parseListenAddress(const std::string& text);

// A socket address as ADDR:PORT, an IPv6 one in brackets.
std::string formatSockaddr(const sockaddr_storage& storage);
// The address of a peer; the unspecified address for a family we do not know.
NetAddress peerOf(const sockaddr_storage& address);

} // namespace zelvora::server
