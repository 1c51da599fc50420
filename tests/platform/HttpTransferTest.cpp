// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "QtHttpRequests.h"
#include "QtHttpTransfer.h"
#include "ScriptedHttpServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;
using Reply = ScriptedHttpServer::Reply;

namespace {

// One scripted reply and the result the call must give; nullopt means failure, which the tests
// keep apart from an empty QByteArray.
struct TransferCase
{
    const char* name;
    Reply reply;
    std::optional<QByteArray> body;
};

TEST(HttpTransferTest, ReturnsTheBodyOfAGoodReplyOnly)
{
    // The empty-body case separates a success with zero bytes from a failure, and the 404 case
    // gives nothing even though its reply carries a body.
    const TransferCase cases[] = {
        {"body", {Reply::Kind::Answer, "[1-1-1-50]\r\n", 200}, QByteArray("[1-1-1-50]\r\n")},
        {"empty body", {Reply::Kind::Answer, "", 200}, QByteArray()},
        {"error status", {Reply::Kind::Answer, "<html>Not Found</html>", 404}, std::nullopt},
        {"closed unanswered", {Reply::Kind::Close, "", 200}, std::nullopt},
        {"never answers", {Reply::Kind::Silent, "", 200}, std::nullopt},
    };
    ScriptedHttpServer server;
    // 300ms bounds each fetch, so the silent case ends by timeout and does not hang the test.
    QtHttpTransfer transfer(300ms);
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One server serves all cases in turn; its reply is changed before each fetch.
        server.setReply(c.reply);
        EXPECT_EQ(transfer.fetch(server.root() + u"/cgi-bin/x.asp?a=1"_s), c.body);
    }
    // The server records each request target; the first one shows the path and query arrive
    // unchanged.
    EXPECT_EQ(server.targets().value(0), QByteArray("/cgi-bin/x.asp?a=1"));
}

TEST(HttpTransferTest, FailsWithoutAServerOrWithAnotherProtocol)
{
    QtHttpTransfer transfer(300ms);
    // closedPort gives a port with nothing listening, so the connection is refused.
    EXPECT_FALSE(transfer.fetch(u"http://127.0.0.1:%1/"_s.arg(ScriptedHttpServer::closedPort())));
    // A file URL must fail even though it names a local file.
    EXPECT_FALSE(transfer.fetch(u"file:///etc/hostname"_s));
    EXPECT_FALSE(transfer.fetch(u"not an address"_s));
}

// The window must stay alive while a reply is awaited, and a new set-up cancels the waiting transfer.
TEST(HttpTransferTest, DispatchesEventsWhileWaitingAndCancelsOnSetUp)
{
    ScriptedHttpServer server;
    server.setReply({Reply::Kind::Silent, "", 200});
    // No timeout is given here, so the only way out of the silent server's wait is the setUp
    // called from the timer.
    QtHttpTransfer transfer;
    int ticks = 0;
    QTimer ticker;
    // The timer can tick only if fetch runs the event loop while it waits; the fifth tick calls
    // setUp, which must end the waiting fetch as a failure.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks == 5)
            transfer.setUp(server.root());
    });
    ticker.start(10);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(transfer.fetch(server.root()));
    EXPECT_GE(ticks, 5);
    // Five ticks take about 50ms; the one-minute bound catches a fetch that was never cancelled.
    EXPECT_LT(clock.elapsed(), 60'000);
}

TEST(HttpRequestsTest, AnswersArriveLaterWithTheBodyOfAGoodReplyOnly)
{
    const TransferCase cases[] = {
        {"body", {Reply::Kind::Answer, R"({"rows":3})", 200}, QByteArray(R"({"rows":3})")},
        {"error status", {Reply::Kind::Answer, "<html>Not Found</html>", 404}, std::nullopt},
        {"closed unanswered", {Reply::Kind::Close, "", 200}, std::nullopt},
        {"never answers", {Reply::Kind::Silent, "", 200}, std::nullopt},
    };
    ScriptedHttpServer server;
    QtHttpRequests requests;
    for (const TransferCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.reply);
        // The outer optional records whether the callback ran at all; the inner one is what the
        // callback got, a body or a failure.
        std::optional<std::optional<QByteArray>> answer;
        QEventLoop loop;
        // get returns at once and the callback comes later, from the event loop.
        requests.get(server.root() + u"/healthz"_s, 300ms, [&](std::optional<QByteArray> body) {
            answer = std::move(body);
            loop.quit();
        });
        EXPECT_FALSE(answer.has_value()); // nothing is waited for
        // The 5s single shot ends the loop if no callback comes, so the assert below fails instead
        // of the test hanging.
        QTimer::singleShot(5s, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.body);
    }

    // A request still on its way when the service goes never calls back.
    server.setReply({Reply::Kind::Silent, "", 200});
    bool called = false;
    {
        // The object is destroyed while the silent server still holds its request, before the
        // 100ms timeout.
        QtHttpRequests gone;
        gone.get(server.root() + u"/healthz"_s, 100ms, [&](std::optional<QByteArray>) { called = true; });
    }
    QEventLoop later;
    // Waiting 300ms, past the 100ms timeout, gives any late callback its chance to run.
    QTimer::singleShot(300ms, &later, &QEventLoop::quit);
    later.exec();
    EXPECT_FALSE(called);
}

TEST(HttpRequestsTest, PostsTheirBodyAndGetAnErrorStatusWithItsBody)
{
    // Each case gives the status and body post must hand over: an error status keeps its body, and
    // a closed or unanswered connection gives status 0 and an empty body.
    const struct
    {
        const char* name;
        Reply reply;
        int status;
        QByteArray body;
    } cases[] = {
        {"body", {Reply::Kind::Answer, R"([{"input":"x"}])", 200}, 200, R"([{"input":"x"}])"},
        {"error status",
         {Reply::Kind::Answer, R"({"error":"too_large"})", 413},
         413,
         R"({"error":"too_large"})"},
        {"closed unanswered", {Reply::Kind::Close, "", 200}, 0, {}},
        {"never answers", {Reply::Kind::Silent, "", 200}, 0, {}},
    };
    ScriptedHttpServer server;
    QtHttpRequests requests;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setReply(c.reply);
        std::optional<HttpRequests::Answer> answer;
        QEventLoop loop;
        // The body contains a non-ASCII character, and the check below expects it to arrive byte
        // for byte.
        requests.post(server.root() + u"/api/v1/lookup"_s, R"(["8.8.8.8","中"])", u"application/json"_s,
                      300ms, [&](HttpRequests::Answer got) {
                          answer = std::move(got);
                          loop.quit();
                      });
        EXPECT_FALSE(answer.has_value());
        QTimer::singleShot(5s, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
        // This is checked in every case, the failing ones too, so the request reached the server
        // even when no answer came back.
        EXPECT_EQ(server.targets().last(), QByteArray("/api/v1/lookup"));
        EXPECT_EQ(server.bodies().last(), QByteArray(R"(["8.8.8.8","中"])"));
    }
}

} // namespace
