// Zelvora2007 - tests
// SPDX-License-Identifier: MIT

#include "SpeedTest.h"

#include "FakeViews.h"
#include "Fakes.h"
#include "QtFileSystem.h"
#include "StatusTexts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <limits>

using namespace zelvora;
using namespace zelvora::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Rates are bytes per second with K = 1024 and M = 1024 * 1024. The Mbps text is the megabyte
// value rounded to two decimals, times 8: 200 K is 0.1953 M, rounded to 0.2, giving 1.6 Mbps. Kbps
// works the same way from the rounded kilobyte value (97.66 K gives 781.28 Kbps). The byte text
// switches to M once the value rounds to 1.00 M.
TEST(SpeedTest, WritesTheRateAsBitAndByteRates)
{
    const qint64 K = 1024;
    const qint64 M = 1024 * 1024;
    const struct
    {
        qint64 rate;
        const char16_t* bits;
        const char16_t* bytes;
    } cases[] = {
        {200 * K, u"1.6 Mbps", u"200 K 字节/秒"},
        {100 * 1000, u"781.28 Kbps", u"97.66 K 字节/秒"},
        // MB is exactly 0.125, rounded to 0.12: below the Mbps form; a byte more rounds it to 0.13.
        {128 * K, u"1024 Kbps", u"128 K 字节/秒"},
        {128 * K + 1, u"1.04 Mbps", u"128 K 字节/秒"},
        // The largest rate below 0.995 M, and the next.
        {1043333, u"7.92 Mbps", u"1018.88 K 字节/秒"},
        {1043334, u"8 Mbps", u"1 M 字节/秒"},
        {3 * M, u"24 Mbps", u"3 M 字节/秒"},
        {1, u"0 Kbps", u"0 K 字节/秒"},
        {5, u"0 Kbps", u"0 K 字节/秒"},
        // Beyond 32 bits: the rate it is.
        {qint64(5000) * M, u"40000 Mbps", u"5000 M 字节/秒"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const RateTexts texts = rateTexts(c.rate);
        EXPECT_EQ(texts.bitRate, QString::fromUtf16(c.bits));
        EXPECT_EQ(texts.byteRate, QString::fromUtf16(c.bytes));
    }
    // speedMeasured puts the bit rate first and the byte rate in brackets after it.
    EXPECT_EQ(StatusText::speedMeasured(u"1.6 Mbps"_s, u"200 K 字节/秒"_s),
              u"您的计算机连接到Varnolt的速度约为 1.6 Mbps(200 K 字节/秒)"_s);
}

// wholeRateOf rounds half to even into a qint64; values past its range, infinity included, become
// its maximum.
TEST(SpeedTest, RoundsTheRateHalfToEvenIn64Bits)
{
    EXPECT_EQ(wholeRateOf(2.5), 2);
    EXPECT_EQ(wholeRateOf(3.5), 4);
    EXPECT_EQ(wholeRateOf(0.4), 0);
    EXPECT_EQ(wholeRateOf(-3.0), -3);
    EXPECT_EQ(wholeRateOf(5e12), qint64(5'000'000'000'000));
    EXPECT_EQ(wholeRateOf(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(wholeRateOf(std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::max());
}

// Records the order of what the download does: set-up, GET, and each reading of the clock.
class LoggingTransfer final : public HttpTransfer
{
public:
    explicit LoggingTransfer(QStringList& log)
        : m_log(log)
    {
    }
    // Only the part after the last "/" is logged, which keeps the expected log short.
    void setUp(const QString& address) override { m_log.append(u"set up "_s + address.section(u'/', -1)); }
    std::optional<QByteArray> get() override
    {
        m_log.append(u"get"_s);
        // Bodies are handed out in order; once the list runs out, get gives nullopt.
        return bodies.empty() ? std::nullopt : bodies.takeFirst();
    }
    void cancel() override { m_log.append(u"cancel"_s); }

    QList<std::optional<QByteArray>> bodies;

private:
    QStringList& m_log;
};

class LoggingClock final : public Clock
{
public:
    explicit LoggingClock(QStringList& log)
        : m_log(log)
    {
    }
    // Each call takes the next reading, so the list must hold one value per call.
    double seconds() override
    {
        m_log.append(u"clock"_s);
        return readings.takeFirst();
    }
    QList<double> readings;

private:
    QStringList& m_log;
};

// The log shows the clock read just before and just after the first GET, and only then the count
// request to SPDTSTCNT.ASP, so that request is never timed; cancel comes last. The rate is bytes
// over elapsed seconds: 100000 / 0.5 = 200000. In the second row 0.0000049 s rounds to 0 at five
// decimals, is counted as 0.00001 s, and gives 1000 / 0.00001. A failed or empty download gives 0.
TEST(SpeedTest, TimesOnlyTheDownloadAndCountsItAfterwards)
{
    const struct
    {
        const char* name;
        std::optional<QByteArray> body;
        double t0, t1;
        double rate;
    } cases[] = {
        {"half a second", QByteArray(100000, 'x'), 100.0, 100.5, 200000.0},
        {"rounded to 5 decimals", QByteArray(1000, 'x'), 7.0, 7.0000049, 1000 / 0.00001},
        {"failed", std::nullopt, 1.0, 2.0, 0.0},
        {"empty body", QByteArray(), 1.0, 2.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList log;
        LoggingTransfer transfer(log);
        // The second body answers the count request; its content is not checked here.
        transfer.bodies = {c.body, QByteArray("[7]")};
        LoggingClock clock(log);
        clock.readings = {c.t0, c.t1};
        QtFileSystem files;
        QTemporaryDir folder;
        // One transfer fills all three slots so a single log records every call in order.
        QueryClient client {Endpoints(u"http://ip.example.net"_s), transfer, transfer, transfer,
                            ReplySpool(files, folder.path() + QDir::separator())};
        FakeStatus status;
        const double rate = MeasureDownloadRate(client, clock, status, client.endpoints.speedTestFile());
        // A difference that rounds to 0 s counts as 0.00001 s.
        EXPECT_DOUBLE_EQ(rate, c.rate);
        EXPECT_EQ(log,
                  (QStringList {u"set up speed.txt"_s, u"clock"_s, u"get"_s, u"clock"_s,
                                u"set up SPDTSTCNT.ASP"_s, u"get"_s, u"cancel"_s}));
        // While measuring, the status shows the busy text and icon.
        EXPECT_EQ(status.text, StatusText::speedTestBusy());
        EXPECT_EQ(status.icon, BusyIcon);
    }
}

} // namespace
