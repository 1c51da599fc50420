// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// Reading lookup replies and typed addresses.
#include "LookupReply.h"

#include <gtest/gtest.h>

using namespace zelvora;

// The table pins down readLookupReply: empty and all-space lines are skipped, the first two lines
// left must each be wrapped in square brackets, and any lines after them are ignored. The third
// row shows the location coming back in upper case ("[abc]" gives "ABC"), while the Chinese text
// and the address keep theirs.
TEST(LookupReply, ReadsTheFirstTwoBracketedLines)
{
    const struct
    {
        QStringList lines; // as FetchReplyLines hands them back
        // std::nullopt means no reply at all; a present pair is address then location, and either
        // may be empty when its brackets hold nothing.
        std::optional<std::pair<QString, QString>> reply;
    } cases[] = {
        {{u"[1.2.3.4]"_qs, QString(), u"[中国 北京 电信]"_qs, QString()},
         {{u"1.2.3.4"_qs, u"中国 北京 电信"_qs}}},
        {{QString(), u"[1.2.3.4]"_qs, u"[X]"_qs, u"whatever"_qs, u"[more]"_qs}, {{u"1.2.3.4"_qs, u"X"_qs}}},
        {{u"  [1.2.3.4]  "_qs, u"   "_qs, u"[abc]"_qs}, {{u"1.2.3.4"_qs, u"ABC"_qs}}},
        {{u"[1.2.3.4]"_qs, u"[]"_qs}, {{u"1.2.3.4"_qs, QString()}}},
        {{u"[]"_qs, u"[]"_qs}, {{QString(), QString()}}},
        // Only ASCII spaces are trimmed.
        {{u"\t[1.2.3.4]"_qs, u"[X]"_qs}, std::nullopt},
        {{u"1.2.3.4]"_qs, u"[X]"_qs}, std::nullopt},
        {{u"[1.2.3.4"_qs, u"[X]"_qs}, std::nullopt},
        {{u"[1.2.3.4]"_qs, u"X"_qs}, std::nullopt},
        {{u"[1.2.3.4]"_qs}, std::nullopt},
        {{u"["_qs, u"]"_qs}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reply = readLookupReply(c.lines);
        // The joined input is printed on a mismatch so the failing row can be found in the table;
        // fields are compared only when both sides hold a reply.
        ASSERT_EQ(reply.has_value(), c.reply.has_value()) << c.lines.join(u'|').toStdString();
        if (reply) {
            EXPECT_EQ(reply->Address, c.reply->first);
            EXPECT_EQ(reply->Location, c.reply->second);
        }
    }
}

TEST(LookupReply, NormalisesTypedAddressesAndRefusesTheRest)
{
    const struct
    {
        QString typed;
        std::optional<QString> normalised;
    } cases[] = {
        {u"10.1.43.55"_qs, u"010.001.043.055"_qs},
        {u"1.2.3.4"_qs, u"001.002.003.004"_qs},
        {u"255.255.255.255"_qs, u"255.255.255.255"_qs},
        {u"001.002.003.004"_qs, u"001.002.003.004"_qs},
        {u"0.0.0.0"_qs, u"000.000.000.000"_qs},
        {u"1..2.34"_qs, u"001.000.002.034"_qs},
        {u".1.2.34"_qs, u"000.001.002.034"_qs},
        {u"..1.234"_qs, u"000.000.001.234"_qs},
        {u"1.2.3"_qs, std::nullopt},
        {u"1.2.3.4.5"_qs, std::nullopt},
        {u"10.20.30."_qs, std::nullopt},
        {u"1.2.3.256"_qs, std::nullopt},
        {u"256.1.1.1"_qs, std::nullopt},
        {u"0001.2.3.4"_qs, std::nullopt},
        {u"1.2.3.0004"_qs, std::nullopt},
        {u"1.2.3.4a"_qs, std::nullopt},
        {u"1. 2.3.4"_qs, std::nullopt},
        {u"1234567"_qs, std::nullopt},
        {u"0000.000.000.0000"_qs, std::nullopt},
        {u"１.２.３.４"_qs, std::nullopt}, // full-width digits
        {u"一.二.三.四"_qs, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliseTypedAddress(c.typed), c.normalised) << c.typed.toStdString();
}
