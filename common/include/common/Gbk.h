// Zelvora2007 - code shared by the client, the server and the Access writer
// SPDX-License-Identifier: MIT
// The one GBK (code page 936) codec: the bytes of server replies, requests, spool files and CSV exports.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelvora::common {

// What decoding does with bytes that do not form a GBK character.
enum class OnInvalid
{
    Replace, // each becomes U+FFFD
    Fail // the whole text fails
};

// GBK bytes as UTF-16. Nothing only when they hold an invalid sequence and onInvalid is Fail.
std::optional<std::u16string> gbkToUtf16(std::string_view gbk, OnInvalid onInvalid);
// GBK bytes as UTF-8, as gbkToUtf16().
std::optional<std::string> gbkToUtf8(std::string_view gbk, OnInvalid onInvalid);

// Text in GBK. A character GBK cannot hold becomes "?", as does an unpaired surrogate.
std::string utf16ToGbk(std::u16string_view text);
// Text in GBK. A character GBK cannot hold becomes "?", as does each invalid UTF-8 sequence.
std::string utf8ToGbk(std::string_view text);

} // namespace zelvora::common
