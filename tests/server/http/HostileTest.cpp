// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// The server under attack: floods, slow and greedy clients, too many
// connections. Each test starts a real server on a small table.

#include "IpdbBuilder.h"
#include "ServerProcess.h"
#include "TestDir.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/resource.h>
#include <thread>

using namespace zelvora::server;
using namespace zelvora::server::test;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const std::string kServer = ZELVORA_SERVER_EXE;

#if defined(__SANITIZE_ADDRESS__)
constexpr double kShadow = 1.125; // ASan keeps a byte of shadow for every 8 of heap
#else
constexpr double kShadow = 1.0;
#endif

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time the process has used, user and system, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Fields after the command name, which may hold spaces: state is the 3rd
    // field, utime the 14th and stime the 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::stoull(field);
    }
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// Resident memory of the process in bytes.
size_t residentBytes(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:"))
            return size_t(std::stoull(line.substr(6))) * 1024;
    }
    return 0;
}

// A non-blocking connection to the server, for tests that hold many at once.
struct RawConnection
{
    explicit RawConnection(int port, const char* from = "127.0.0.1", int receiveBuffer = 0)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in source {};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::system_error(errno, std::generic_category(), "connect");
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    ~RawConnection() { close(fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Sends what the socket takes now; false once the server has closed.
    bool sendSome()
    {
        while (sent < out.size()) {
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }
    // Reads up to `most` bytes that are there now; false once the server
    // has closed (or reset) the connection.
    bool readSome(size_t most = SIZE_MAX)
    {
        char buffer[65536];
        while (most > 0) {
            const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, most), 0);
            if (n > 0) {
                in.append(buffer, size_t(n));
                most -= size_t(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            ended = true;
            reset = n < 0;
            return false;
        }
        return true;
    }
    // Reads until the server closes or `timeout` passes.
    void readToEnd(std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = Clock::now() + timeout;
        while (!ended && Clock::now() < deadline) {
            pollfd p {fd, POLLIN, 0};
            poll(&p, 1, 50);
            readSome();
        }
    }
    int status() const { return in.starts_with("HTTP/1.1 ") ? std::stoi(in.substr(9, 3)) : 0; }

    int fd = -1;
    std::string out;
    size_t sent = 0;
    std::string in;
    bool ended = false;
    bool reset = false;
};

// A bulk lookup of `entries` addresses the table holds, each padded with
// blanks to `lineLength` bytes so that the body can be large while the
// lookups stay few.
std::string bulkRequest(size_t entries, size_t lineLength = 8)
{
    std::string body;
    body.reserve(entries * lineLength);
    for (size_t i = 0; i < entries; ++i) {
        std::string line = "8.8.8." + std::to_string(i % 256);
        line.resize(std::max(line.size(), lineLength - 1), ' ');
        body += line + "\n";
    }
    return "POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

class HostileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        IpdbBuilder builder;
        builder.add("8.8.8.0/24",
                    record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
        builder.add("1.2.3.0/24", record("中国", "北京", "北京", "", "", "电信"));
        writeFile(dir.file("small.ipdb"), builder.bytes());
        Program import({kServer, "import", dir.file("small.ipdb"), "--db", dir.file("z.db")});
        ASSERT_EQ(import.wait(), 0) << import.output();
    }

    // `shell`, when given, runs first in a shell that then becomes the server.
    std::unique_ptr<Program> start(std::vector<std::string> extra, const std::string& shell = "")
    {
        std::vector<std::string> args = {kServer,     "--db", dir.file("z.db"), "--listen", "127.0.0.1:0",
                                         "--threads", "2",    "--access-log"};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!shell.empty())
            args.insert(args.begin(), {"/bin/sh", "-c", shell + " && exec \"$0\" \"$@\""});
        auto server = std::make_unique<Program>(args, dir.file("access.log"));
        port = portOf(server->waitForLine("listening on "));
        return server;
    }

    std::string accessLog() const { return readFile(dir.file("access.log")); }

    // Waits until the access log holds `text`; false when it does not in time.
    bool waitForLog(const std::string& text, std::chrono::seconds timeout = 10s) const
    {
        const auto deadline = Clock::now() + timeout;
        while (accessLog().find(text) == std::string::npos) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    TestDir dir;
    int port = 0;
};

} // namespace

TEST_F(HostileTest, AnswersAFloodOfEmptyLinesAtOnceWithoutSpinning)
{
    auto server = start({});
    const double cpuBefore = cpuSeconds(server->pid());
    const auto begun = Clock::now();
    RawConnection flood(port);
    std::string crlf;
    for (int i = 0; i < 100 * 1024; ++i)
        crlf += "\r\n";
    flood.out = crlf;
    while (flood.sent < flood.out.size() && flood.sendSome() && secondsSince(begun) < 10)
        std::this_thread::sleep_for(1ms);
    flood.readToEnd(15s);
    const double took = secondsSince(begun);
    // Hold on a while: a worker spinning on the unread input would burn it.
    std::this_thread::sleep_for(2s);
    const double cpu = cpuSeconds(server->pid()) - cpuBefore;

    EXPECT_EQ(flood.status(), 400) << flood.in.substr(0, 100);
    EXPECT_TRUE(flood.ended);
    EXPECT_LT(took, 5.0);
    EXPECT_LT(cpu, 1.5) << "CPU seconds used while the flood was answered and the server idled";
    std::printf("200 KB of CRLF: answered and closed in %.2f s; server CPU %.2f s\n", took, cpu);
    // Served as before afterwards.
    EXPECT_EQ(HttpConnection(port).get("/healthz").status, 200);
}

TEST_F(HostileTest, GivesASlowBodyTimeByItsLengthButNotASlowerOne)
{
    auto server = start({"--request-timeout", "1", "--min-body-rate", "8K"});
    // 60 KB at 30 KB/s: over the request timeout, well above the floor.
    RawConnection honest(port);
    honest.out = bulkRequest(7500);
    // 1 MiB announced, sent at 2 KiB/s: a quarter of the floor.
    RawConnection slow(port);
    slow.out = "POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n";
    slow.sendSome();
    const std::string slowPart(512, '1');
    const auto begun = Clock::now();
    size_t honestAllowed = 0;
    while (secondsSince(begun) < 8 && !(honest.ended && slow.ended)) {
        honestAllowed = std::min(honest.out.size(), size_t(secondsSince(begun) * 30000) + 100);
        if (honest.sent < honestAllowed) {
            const ssize_t n = ::send(honest.fd, honest.out.data() + honest.sent, honestAllowed - honest.sent,
                                     MSG_NOSIGNAL);
            honest.sent += n > 0 ? size_t(n) : 0;
        }
        if (slow.out.size() < size_t(secondsSince(begun) * 2048) && !slow.ended) {
            slow.out += slowPart;
            slow.sendSome();
        }
        honest.readSome();
        slow.readSome();
        if (honest.in.find("]\n") != std::string::npos)
            break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(secondsSince(begun), 1.5); // the honest body took longer than the request timeout
    EXPECT_EQ(honest.status(), 200) << honest.in.substr(0, 200);
    slow.readToEnd(5s);
    EXPECT_EQ(slow.status(), 408) << slow.in.substr(0, 200);
    EXPECT_TRUE(waitForLog(" POST /api/v1/lookup 408 "));
    EXPECT_NE(accessLog().find(" timeout:body"), std::string::npos) << accessLog();
}

TEST_F(HostileTest, RefusesABodyPastTheMemoryBudgetFromItsHead)
{
    auto server = start({"--memory-budget", "16"});
    const std::string head = "POST /api/v1/lookup HTTP/1.1\r\nHost: x\r\nContent-Length: 8388608\r\n\r\n";
    // Two bodies of 8 MiB on their way take the whole budget...
    RawConnection first(port);
    RawConnection second(port);
    for (RawConnection* c : {&first, &second}) {
        c->out = head + std::string(1000, ' ');
        c->sendSome();
    }
    std::this_thread::sleep_for(300ms);
    // ...so a third is refused at once, before it sends a byte of its own.
    HttpConnection third(port);
    third.sendRaw(head);
    const HttpReply refused = third.readHead();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers.at("retry-after"), "5");
    EXPECT_EQ(refused.headers.at("connection"), "close");
    EXPECT_EQ(nlohmann::json::parse(third.readToEnd()).at("error"), "busy");
    // Smaller bodies are refused too while the budget is spent: a form's.
    HttpConnection form(port);
    form.sendRaw("POST /MessBoard.asp HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(form.readHead().status, 503);
    EXPECT_TRUE(waitForLog(" POST /api/v1/lookup 503 "));
    EXPECT_NE(accessLog().find("refused:memory-budget"), std::string::npos);

    // A body given up gives its part of the budget back.
    close(first.fd);
    first.fd = -1;
    std::this_thread::sleep_for(300ms);
    HttpConnection fourth(port);
    fourth.sendRaw(bulkRequest(1000, 8000));
    const HttpReply taken = fourth.readHead();
    EXPECT_EQ(taken.status, 200);
    EXPECT_EQ(nlohmann::json::parse(fourth.readBody(std::stoul(taken.headers.at("content-length")))).size(),
              1000u);
}

TEST_F(HostileTest, KeepsMemoryWithinTheBudgetWhenManyPostBulkBodies)
{
    // ASan's quarantine would hold every freed body for a while: keep it
    // small so that the figures are the server's own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanBefore = asan ? asan : "";
    setenv("ASAN_OPTIONS",
           (asanBefore
            + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
              ":allocator_release_to_os_interval_ms=500")
               .c_str(),
           1);
    constexpr size_t kBudget = 64 << 20;
    auto server = start(
        {"--memory-budget", "64", "--max-per-address", "0", "--idle-timeout", "3", "--min-send-rate", "1K"});
    setenv("ASAN_OPTIONS", asanBefore.c_str(), 1);
    const pid_t pid = server->pid();

    // Warm up with one bulk lookup, and measure what the server holds idle.
    const std::string request = bulkRequest(10000, 838); // 8 MiB of body, a reply of about 3.7 MB
    {
        HttpConnection warm(port);
        warm.sendRaw(request);
        const HttpReply reply = warm.readHead();
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(warm.readBody(std::stoul(reply.headers.at("content-length"))).size(),
                  std::stoul(reply.headers.at("content-length")));
    }
    std::this_thread::sleep_for(1500ms);
    const size_t steady = residentBytes(pid);

    // 32 clients post 8 MiB each at once; half read their replies, half read
    // no more than the status line.
    constexpr int kClients = 32;
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<RawConnection>(port));
        clients.back()->out = request;
    }
    size_t peak = steady;
    const auto begun = Clock::now();
    while (secondsSince(begun) < 60) {
        int open = 0;
        for (int i = 0; i < kClients; ++i) {
            RawConnection& c = *clients[size_t(i)];
            if (c.ended)
                continue;
            ++open;
            const bool reads = i % 2 == 0;
            if (reads || c.in.find("\r\n\r\n") == std::string::npos)
                c.readSome(reads ? SIZE_MAX : 512);
            // Sends until it has an answer, as an HTTP client does.
            if (!c.ended && c.sent < c.out.size() && c.status() == 0 && !c.sendSome())
                c.readSome();
            // A refused client stops sending and goes; one that does not
            // read stops here, and keeps its connection.
            if (c.in.find("\r\n\r\n") != std::string::npos && (c.status() != 200 || !reads))
                c.ended = true;
        }
        peak = std::max(peak, residentBytes(pid));
        if (open == 0)
            break;
        std::this_thread::sleep_for(20ms);
    }
    int answered = 0;
    int refused = 0;
    for (const auto& c : clients) {
        answered += c->status() == 200;
        refused += c->status() == 503;
        EXPECT_FALSE(c->reset && c->status() == 0) << "a client had its connection reset without a reply";
    }
    std::printf("steady %.1f MiB, peak %.1f MiB with a budget of %zu MiB; %d answered, %d refused 503\n",
                double(steady) / (1 << 20), double(peak) / (1 << 20), kBudget >> 20, answered, refused);
    EXPECT_EQ(answered + refused, kClients);
    EXPECT_GE(answered, 6);
    EXPECT_GE(refused, 1);

    // Those that do not read are given up, and the memory given back to
    // the system, while their connections are still open.
    size_t settled = residentBytes(pid);
    const auto ended = Clock::now();
    while ((settled > steady * 1.1 || secondsSince(ended) < 3) && secondsSince(ended) < 30) {
        std::this_thread::sleep_for(250ms);
        settled = residentBytes(pid);
        peak = std::max(peak, settled);
    }
    std::printf("settled at %.1f MiB after %.1f s\n", double(settled) / (1 << 20), secondsSince(ended));
    EXPECT_LE(peak, size_t((double(steady) + double(kBudget) * kShadow) * 1.1));
    EXPECT_LE(settled, size_t(double(steady) * 1.1));
    EXPECT_NE(accessLog().find("refused:memory-budget"), std::string::npos);
    EXPECT_NE(accessLog().find(" abandoned:stalled"), std::string::npos);
}

TEST_F(HostileTest, ClosesAConnectionThatTakesItsReplyTooSlowlyAndLogsRepliesGivenUp)
{
    auto server = start({"--idle-timeout", "2", "--min-send-rate", "64K"});
    const std::string request = bulkRequest(20000);
    // Takes it all as fast as it comes.
    HttpConnection fast(port);
    fast.sendRaw(request);
    const HttpReply reply = fast.readHead();
    const size_t length = std::stoul(reply.headers.at("content-length"));
    EXPECT_GT(length, size_t(5 << 20));
    EXPECT_EQ(fast.readBody(length).size(), length);

    // Takes 4 KiB every quarter of a second: some progress always, but a
    // quarter of the floor.
    RawConnection slow(port, "127.0.0.1", 8192);
    slow.out = request;
    slow.sendSome();
    const auto begun = Clock::now();
    bool closed = false;
    while (!closed && secondsSince(begun) < 15) {
        slow.sendSome();
        slow.readSome(4096);
        std::this_thread::sleep_for(250ms);
        closed = accessLog().find(" abandoned:slow-reader of=" + std::to_string(length)) != std::string::npos;
    }
    EXPECT_TRUE(closed) << accessLog();
    EXPECT_EQ(slow.status(), 200);
    // The log tells how far the reply got.
    const std::regex line(R"( POST /api/v1/lookup 200 (\d+) [0-9.]+ms abandoned:slow-reader of=(\d+))");
    std::smatch match;
    const std::string log = accessLog();
    ASSERT_TRUE(std::regex_search(log, match, line)) << log;
    EXPECT_LT(std::stoull(match[1]), std::stoull(match[2]));

    // One that goes away in the middle of its reply is logged too.
    {
        HttpConnection gone(port);
        gone.sendRaw(request);
        EXPECT_EQ(gone.readHead().status, 200);
    }
    EXPECT_TRUE(waitForLog(" abandoned:peer-gone of=" + std::to_string(length))) << accessLog();
}

TEST_F(HostileTest, RefusesWith503WhenConnectionsOrDescriptorsRunOut)
{
    // The soft limit is raised to the hard one at start.
    {
        auto server = start({}, "ulimit -S -n 256");
        const std::string limits = readFile("/proc/" + std::to_string(server->pid()) + "/limits");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(limits, match, std::regex(R"(Max open files\s+(\d+)\s+(\d+))")));
        EXPECT_EQ(match[1], match[2]);
    }

    // 256 descriptors at most: 192 connections, the rest kept for the server.
    auto server = start({}, "ulimit -n 256");
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (const char* from : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 64; ++i)
            idle.push_back(std::make_unique<RawConnection>(port, from));
    }
    std::this_thread::sleep_for(500ms);
    for (const auto& c : idle) {
        c->readSome();
        ASSERT_TRUE(c->in.empty() && !c->ended) << c->in;
    }
    // One more is told so, not reset.
    RawConnection extra(port, "127.0.0.4");
    extra.readToEnd(5s);
    EXPECT_EQ(extra.status(), 503) << extra.in;
    EXPECT_NE(extra.in.find("\r\nRetry-After: 5\r\n"), std::string::npos) << extra.in;

    // Out of descriptors before the connection limit is reached: the spare
    // one answers.
    idle.resize(64);
    std::this_thread::sleep_for(500ms);
    const auto descriptors = [&] {
        const std::filesystem::directory_iterator fds("/proc/" + std::to_string(server->pid()) + "/fd");
        return rlim_t(std::distance(begin(fds), end(fds)));
    };
    rlimit fewer {descriptors() + 10, 256};
    ASSERT_EQ(prlimit(server->pid(), RLIMIT_NOFILE, &fewer, nullptr), 0);
    std::vector<std::unique_ptr<RawConnection>> more;
    for (int i = 0; i < 40; ++i)
        more.push_back(std::make_unique<RawConnection>(port, "127.0.0.5"));
    std::this_thread::sleep_for(500ms);
    int refused = 0;
    for (const auto& c : more) {
        c->readSome();
        EXPECT_FALSE(c->reset);
        if (!c->in.empty()) {
            c->readToEnd(5s);
            EXPECT_EQ(c->status(), 503) << c->in;
            ++refused;
        }
    }
    EXPECT_GE(refused, 25);
    EXPECT_LE(refused, 35);
    // Served again once descriptors are free.
    idle.clear();
    more.clear();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(HttpConnection(port).get("/healthz").status, 200);
    EXPECT_TRUE(waitForLog("refused:out-of-descriptors"));
    EXPECT_NE(accessLog().find(" 127.0.0.4 - - 503 "), std::string::npos) << accessLog();
    EXPECT_NE(accessLog().find("refused:connection-limit"), std::string::npos);
}

TEST_F(HostileTest, LogsEveryTimeoutButSummarizesAFlood)
{
    auto server = start({"--request-timeout", "1", "--max-per-address", "0"});
    constexpr int kSlow = 300;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port));
        slow.back()->out = "GET /healthz HTTP/1.1\r\n";
        slow.back()->sendSome();
    }
    for (const auto& c : slow) {
        c->readToEnd(10s);
        EXPECT_EQ(c->status(), 408);
    }
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(), 0) << server->output();

    // A line for some, and for the rest a summary at most once a second.
    int lines = 0;
    uint64_t summarized = 0;
    std::vector<std::string> summaries;
    std::istringstream log(accessLog());
    const std::regex summary(
        R"(^(\S+) summary: (\d+) more lines left out in the last second \((\d+) timeout:head\)$)");
    for (std::string line; std::getline(log, line);) {
        std::smatch match;
        if (line.find(" - - 408 ") != std::string::npos) {
            ++lines;
            EXPECT_TRUE(line.ends_with(" timeout:head")) << line;
        } else if (std::regex_match(line, match, summary)) {
            summarized += std::stoull(match[2]);
            EXPECT_EQ(match[2], match[3]);
            summaries.push_back(match[1]);
        } else {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_EQ(lines + summarized, uint64_t(kSlow));
    EXPECT_LE(lines, 10 * int(summaries.size() + 1));
    EXPECT_GE(summaries.size(), 1u);
    // Summaries a second apart (their times are UTC to the millisecond).
    for (size_t i = 1; i < summaries.size(); ++i)
        EXPECT_NE(summaries[i].substr(0, 19), summaries[i - 1].substr(0, 19));
}
