// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "Gbk.h"

#include <gtest/gtest.h>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(GbkTest, ConvertsBetweenTextAndTheServersBytes)
{
    // DecodeOnly cases hold bytes that decode to U+FFFD and cannot round-trip. EncodeOnly cases
    // hold characters GBK lacks, which become '?'.
    enum Direction
    {
        Both,
        DecodeOnly,
        EncodeOnly
    };
    const struct
    {
        QByteArray gbk;
        QString text;
        Direction direction;
    } cases[] = {
        {QByteArray(), QString(), Both},
        {"[1-1-1-50]\r\n", u"[1-1-1-50]\r\n"_s, Both},
        {"\xB1\xB1\xBE\xA9*\xB5\xE7\xD0\xC5", u"北京*电信"_s, Both},
        {"\x80", u"€"_s, Both},
        {"\xB1\xB1\xFF", u"北\uFFFD"_s, DecodeOnly},
        {"a\xB1", u"a\uFFFD"_s, DecodeOnly}, // a reply cut inside a character
        {"a?b", u"a😀b"_s, EncodeOnly},
        {"a?b", u"a\u00ADb"_s, EncodeOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gbk.toHex().toStdString());
        if (c.direction != EncodeOnly) {
            // A lead byte left alone at the end of a reply decodes to U+FFFD.
            EXPECT_EQ(decodeGbk(c.gbk), c.text);
        }
        if (c.direction != DecodeOnly) {
            EXPECT_EQ(encodeGbk(c.text), c.gbk);
        }
    }
}

} // namespace
