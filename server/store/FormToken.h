// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelvora::server {

// A form's proof that it came from one of our own pages: the time the page
// was made and an HMAC-SHA256 of that time under a secret only the server
// knows, as "TIME.HEX".
std::string makeFormToken(std::string_view secret, int64_t madeAt);

// A new random secret for signing forms: 32 random bytes in hex.
std::string newFormSecret();

enum class FormTokenCheck
{
    Good,
    Missing,
    Forged, // malformed, or not signed with the secret
    Expired, // older than the lifetime, or made in the future
};

FormTokenCheck checkFormToken(std::string_view secret, std::string_view token, int64_t now,
                              int64_t lifetimeSeconds);

} // namespace zelvora::server
