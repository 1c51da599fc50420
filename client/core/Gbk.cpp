// Zelvora2007 - IPv4 allocation browser
// The one place where text meets the GBK (CP936) bytes of server replies, spool files and addresses.
#include "Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace zelvora {

namespace {
// The ICU name of code page 936, the ANSI code page of Chinese Windows that the server and the file
// formats speak. Debian's Qt is built with ICU, which provides it.
constexpr const char* Codec = "GBK";
} // namespace

QString decodeGbk(QByteArrayView bytes)
{
    QStringDecoder decoder(Codec);
    Q_ASSERT(decoder.isValid());
    return decoder.decode(bytes);
}

QByteArray encodeGbk(QStringView text)
{
    QStringEncoder encoder(Codec);
    Q_ASSERT(encoder.isValid());
    return encoder.encode(text);
}

} // namespace zelvora
