// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "FormToken.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdexcept>
#include <sys/random.h>

namespace zelvora::server {
namespace {

// Clocks of servers sharing a board may be this far apart.
constexpr int64_t kClockSkew = 300;

// Signs "MessBoard.asp " followed by the decimal time with HMAC-SHA-256 under the secret. The MAC
// is returned as lowercase hex, 64 characters for SHA-256.
std::string signature(std::string_view secret, std::string_view time)
{
    const std::string message = "MessBoard.asp " + std::string(time);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), secret.data(), int(secret.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length))
        throw std::runtime_error("cannot sign the form");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[mac[i] >> 4];
        hex += kHex[mac[i] & 15];
    }
    return hex;
}

} // namespace

std::string newFormSecret()
{
    constexpr size_t kBytes = 32;
    unsigned char raw[kBytes];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted, so the loop runs until
    // all 32 bytes are filled. It retries on EINTR and throws on any other failure or a zero
    // return.
    while (got < kBytes) {
        const ssize_t n = getrandom(raw + got, kBytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot get random bytes: ") + std::strerror(errno));
        got += size_t(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

// The token has the form "<seconds>.<hex signature>". For example, madeAt 1000 gives "1000."
// followed by 64 hex digits.
std::string makeFormToken(std::string_view secret, int64_t madeAt)
{
    const std::string time = std::to_string(madeAt);
    return time + "." + signature(secret, time);
}

FormTokenCheck checkFormToken(std::string_view secret, std::string_view token, int64_t now,
                              int64_t lifetimeSeconds)
{
    if (token.empty())
        return FormTokenCheck::Missing;
    const size_t dot = token.find('.');
    // At most 19 characters may precede the dot, the digit count of the largest int64.
    if (dot == std::string_view::npos || dot == 0 || dot > 19)
        return FormTokenCheck::Forged;
    const std::string_view time = token.substr(0, dot);
    int64_t madeAt = 0;
    const auto [end, error] = std::from_chars(time.data(), time.data() + time.size(), madeAt);
    // The whole time part must parse, and a leading '-', which from_chars would accept, is
    // rejected.
    if (error != std::errc() || end != time.data() + time.size() || time.front() == '-')
        return FormTokenCheck::Forged;
    const std::string expected = signature(secret, time);
    const std::string_view given = token.substr(dot + 1);
    // The lengths are compared first, then CRYPTO_memcmp compares the bytes without stopping at
    // the first difference.
    if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return FormTokenCheck::Forged;
    // Only tokens with a good signature reach this age test. Example: with a token made at 1000
    // and a lifetime of 21600, now 700 passes and 699 is Expired; 22600 passes and 22601 is
    // Expired.
    if (madeAt > now + kClockSkew || now - madeAt > lifetimeSeconds)
        return FormTokenCheck::Expired;
    return FormTokenCheck::Good;
}

} // namespace zelvora::server
