// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The one place where text meets the GBK (CP936) bytes of server replies, spool files and addresses.
#include "Gbk.h"

#include "common/Gbk.h"

#include <string>
#include <string_view>

namespace zelvora {

QString decodeGbk(QByteArrayView bytes)
{
    const std::optional<std::u16string> text = common::gbkToUtf16(
        std::string_view(bytes.data(), std::size_t(bytes.size())), common::OnInvalid::Replace);
    return QString::fromStdU16String(*text);
}

QByteArray encodeGbk(QStringView text)
{
    const std::string bytes = common::utf16ToGbk(std::u16string_view(text.utf16(), std::size_t(text.size())));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace zelvora
