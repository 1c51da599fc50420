// Zelvora2007 - IPv4 allocation browser
#include "endpoints.h"
#include "fakes.h"

#include <gtest/gtest.h>

using namespace Zelvora;
using namespace Zelvora::Testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// ipListPage puts the page number and line count in as given, even -1 and 0. qtype 0 adds no qstr;
// qtype 1 appends the name as GBK, percent-escaped, so 北京 becomes %B1%B1%BE%A9, and quote, space,
// &, #, % and + are escaped too.
TEST(EndpointsTest, BuildsPageAddresses)
{
    const Endpoints endpoints(QStringLiteral("http://ip.example.net:8480"));
    const QString page
        = QStringLiteral("http://ip.example.net:8480/cgi-bin/getiplist.asp?PageNum=2&PageLine=100");
    EXPECT_EQ(endpoints.ipListPage(2, 100, 0, QStringLiteral("北京")), page + u"&qtype=0"_s);
    EXPECT_EQ(endpoints.ipListPage(2, 100, 1, QStringLiteral("北京")),
              page + u"&qtype=1&qstr=%B1%B1%BE%A9"_s);
    // Names with characters that mean something in an address arrive whole; quotes come doubled already.
    EXPECT_EQ(endpoints.ipListPage(2, 100, 1, QStringLiteral("a''b &#%+c")),
              page + u"&qtype=1&qstr=a%27%27b%20%26%23%25%2Bc"_s);
    EXPECT_EQ(
        endpoints.ipListPage(-1, 0, 0, {}),
        QStringLiteral("http://ip.example.net:8480/cgi-bin/getiplist.asp?PageNum=-1&PageLine=0&qtype=0"));
}

// readServerRoot trims spaces and a trailing "/" from ServerRoot, and falls back to
// defaultServerRoot when the value is missing or only spaces.
TEST(EndpointsTest, TakesTheServerRootFromTheSettings)
{
    MemorySettings settings;
    EXPECT_EQ(readServerRoot(settings), defaultServerRoot());
    settings.values[QStringLiteral("ServerRoot")] = QStringLiteral(" http://ip.example.net:8480/ ");
    EXPECT_EQ(readServerRoot(settings), QStringLiteral("http://ip.example.net:8480"));
    settings.values[QStringLiteral("ServerRoot")] = QStringLiteral("  ");
    EXPECT_EQ(readServerRoot(settings), defaultServerRoot());
}

} // namespace
