// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "QueryIPServer.h"

#include "Fakes.h"
#include "Gbk.h"
#include "QtFileSystem.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Each case puts a body, or no answer, behind the second of three transfers and checks
// QueryIPServer: a found reply sets address and location, and in every case only the second
// transfer is asked, base gains its trailing "/", and the spool folder ends empty.
TEST(QueryIPServerTest, ReadsTheReplyThroughItsOwnSpoolFile)
{
    const struct
    {
        const char* name;
        std::optional<QByteArray> body;
        bool found;
        QString address, location;
    } cases[] = {
        {"reply", encodeGbk(u"[1.2.3.4]\r\n[中国 北京 电信]\r\n"_s), true, u"1.2.3.4"_s, u"中国 北京 电信"_s},
        {"blank lines and more", "\r\n[1.2.3.4]\r\n\r\n[x]\r\n[y]\r\n", true, u"1.2.3.4"_s, u"X"_s},
        {"empty location", "[1.2.3.4]\r\n[]\r\n", true, u"1.2.3.4"_s, QString()},
        {"one value", "[1.2.3.4]\r\n", false, {}, {}},
        {"not bracketed", "<html>500</html>\r\n[x]\r\n", false, {}, {}},
        {"empty body", QByteArray(), false, {}, {}},
        {"no answer", std::nullopt, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three separate fakes let the test see which one the client hands the request to.
        FakeTransfer inet1, inet2, inet3;
        inet2.reply = c.body;
        QtFileSystem files;
        QTemporaryDir folder;
        QueryClient client {Endpoints(u"http://ip.example.net"_s), inet1, inet2, inet3,
                            ReplySpool(files, folder.path() + QDir::separator())};
        QString base = u"http://ip.example.net/cgi-bin"_s;
        // The "before" values are compared only on found rows; what a failed query leaves in them
        // is not pinned here.
        QString address = u"before"_s, location = u"before"_s;
        EXPECT_EQ(QueryIPServer(client, u"getclientip.asp?IP=001.002.003.004"_s, base, address, location),
                  c.found);
        // Only Inet2 is asked, at the base with its "/" added.
        EXPECT_EQ(base, u"http://ip.example.net/cgi-bin/"_s);
        EXPECT_EQ(inet2.addresses,
                  QStringList {u"http://ip.example.net/cgi-bin/getclientip.asp?IP=001.002.003.004"_s});
        EXPECT_TRUE(inet1.addresses.isEmpty() && inet3.addresses.isEmpty());
        if (c.found) {
            EXPECT_EQ(address, c.address);
            EXPECT_EQ(location, c.location);
        }
        // Hidden files are listed too, so any file left behind, whatever its name, fails the case.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

} // namespace
