// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "Endpoints.h"

#include "Fakes.h"

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

TEST(EndpointsTest, BuildsPageAddresses)
{
    // The root is given without a trailing slash, and each address appends its own path.
    const Endpoints endpoints(u"http://ip.example.net:8480"_s);
    const QString page = u"http://ip.example.net:8480/cgi-bin/getiplist.asp?PageNum=2&PageLine=100"_s;
    // qtype 0 leaves the query text out even when one is given. qtype 1 appends it as GBK bytes,
    // percent-escaped, so 北京 becomes %B1%B1%BE%A9.
    EXPECT_EQ(endpoints.ipListPage(2, 100, 0, u"北京"_s), page + u"&qtype=0"_s);
    EXPECT_EQ(endpoints.ipListPage(2, 100, 1, u"北京"_s), page + u"&qtype=1&qstr=%B1%B1%BE%A9"_s);
    // Names with characters that mean something in an address arrive whole; quotes come doubled already.
    EXPECT_EQ(endpoints.ipListPage(2, 100, 1, u"a''b &#%+c"_s),
              page + u"&qtype=1&qstr=a%27%27b%20%26%23%25%2Bc"_s);
    // A negative page and zero lines per page are written through as given.
    EXPECT_EQ(endpoints.ipListPage(-1, 0, 0, {}),
              u"http://ip.example.net:8480/cgi-bin/getiplist.asp?PageNum=-1&PageLine=0&qtype=0"_s);
    EXPECT_EQ(endpoints.lookupBase(), u"http://ip.example.net:8480/cgi-bin/"_s);
    EXPECT_EQ(endpoints.speedTestFile(), u"http://ip.example.net:8480/speedtest/speed.txt"_s);
    EXPECT_EQ(endpoints.speedTestCounter(), u"http://ip.example.net:8480/speedtest/SPDTSTCNT.ASP"_s);
}

TEST(EndpointsTest, TakesTheServerRootFromTheSettings)
{
    // Empty settings give the default root.
    MemorySettings settings;
    EXPECT_EQ(readServerRoot(settings), defaultServerRoot());
    settings.values[u"ServerRoot"_s] = u" http://ip.example.net:8480/ "_s;
    // Blanks and the trailing slash are trimmed from the stored value.
    EXPECT_EQ(readServerRoot(settings), u"http://ip.example.net:8480"_s);
    settings.values[u"ServerRoot"_s] = u"  "_s;
    // A value that is only blanks falls back to the default, as a missing key does.
    EXPECT_EQ(readServerRoot(settings), defaultServerRoot());
}

} // namespace
