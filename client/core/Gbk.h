// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The one place where text meets the GBK (CP936) bytes of server replies, spool files and addresses.
#pragma once

#include <QByteArray>
#include <QString>

namespace zelvora {

/// Decodes GBK bytes; bytes that do not form a GBK character become U+FFFD. It is the server's codec, so
/// every character the server writes reads back as itself.
QString decodeGbk(QByteArrayView bytes);

/// Encodes text in GBK; characters GBK cannot hold become "?".
QByteArray encodeGbk(QStringView text);

} // namespace zelvora
