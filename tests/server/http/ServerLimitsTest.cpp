// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#include "ServerLimits.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

namespace {

NetAddress address(const char* text)
{
    return *NetAddress::parse(text);
}

} // namespace

TEST(ClientConnections, CountsAnIPv6ClientByItsSlash64AndIPv4ByItsAddress)
{
    const struct
    {
        const char* first;
        const char* second;
        bool sameClient;
    } cases[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:ffff", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:db8::1", "2001:db9::1", false},
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
        {"192.0.2.1", "::ffff:192.0.2.1", true},
        // IPv4 is no IPv6 /64, not even ::/64, where its mapped form lies.
        {"192.0.2.1", "::1", false},
        {"::1", "::2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        EXPECT_EQ(ClientConnections::clientKey(address(c.first))
                      == ClientConnections::clientKey(address(c.second)),
                  c.sameClient);
        ClientConnections limits(2, {});
        bool counted = false;
        ASSERT_TRUE(limits.admit(address(c.first), counted));
        ASSERT_TRUE(limits.admit(address(c.first), counted));
        EXPECT_EQ(limits.admit(address(c.second), counted), !c.sameClient);
        limits.release(address(c.first));
        EXPECT_TRUE(limits.admit(address(c.second), counted));
    }
}

TEST(ClientConnections, LeavesTrustedProxiesUncounted)
{
    ClientConnections limits(1, {*NetRange::parse("2001:db8::1")});
    bool counted = true;
    EXPECT_TRUE(limits.admit(address("2001:db8::1"), counted));
    EXPECT_FALSE(counted);
    EXPECT_TRUE(limits.admit(address("2001:db8::1"), counted));
    // Another address of the proxy's /64 is counted, and the proxy's own
    // connections take nothing from it.
    EXPECT_TRUE(limits.admit(address("2001:db8::2"), counted));
    EXPECT_TRUE(counted);
    EXPECT_FALSE(limits.admit(address("2001:db8::3"), counted));
}

TEST(MemoryBudget, TakesWhatFitsAndCountsWhatIsSpentAnyway)
{
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.tryTake(60));
    EXPECT_FALSE(budget.tryTake(41));
    EXPECT_TRUE(budget.tryTake(40));
    EXPECT_FALSE(budget.tryTake(1));
    EXPECT_FALSE(budget.tryTake(SIZE_MAX));
    budget.take(10); // past the limit: counted all the same
    EXPECT_EQ(budget.used(), 110u);
    budget.give(110);
    EXPECT_EQ(budget.used(), 0u);
    EXPECT_FALSE(budget.tryTake(101));
}

TEST(MemoryBudget, TrimsOnceAfterAHighMarkAndNotTooOften)
{
    MemoryBudget budget(size_t(1) << 30);
    auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(budget.trimIfDue(now)); // nothing used yet
    budget.take(64 << 20);
    EXPECT_FALSE(budget.trimIfDue(now)); // still in use
    budget.give(60 << 20);
    EXPECT_TRUE(budget.trimIfDue(now));
    EXPECT_FALSE(budget.trimIfDue(now)); // once for that high mark
    budget.give(4 << 20);
    budget.take(4 << 20);
    budget.give(4 << 20);
    now += MemoryBudget::kTrimEvery;
    EXPECT_FALSE(budget.trimIfDue(now)); // too little to be worth it
    budget.take(32 << 20);
    budget.give(32 << 20);
    EXPECT_FALSE(budget.trimIfDue(now - std::chrono::seconds(1))); // too soon after the last
    EXPECT_TRUE(budget.trimIfDue(now));
}
