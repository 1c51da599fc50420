// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The timed download of the speed test, and the texts of the rate it measures.
#include "SpeedTest.h"

#include "Clock.h"
#include "HttpTransfer.h"
#include "IPListView.h"
#include "StatusTexts.h"

#include <cmath>
#include <limits>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// @p value rounded to a whole number, an exact half to the even one (the default rounding mode).
double roundHalfEven(double value)
{
    return std::nearbyint(value);
}

// Hundredths of @p wholeRate / @p divisor, rounded half to even. The divisor is a power of two, so the
// quotient is exact in a double for every rate below 2^46 bytes a second, halves included.
qint64 hundredthsOf(qint64 wholeRate, double divisor)
{
    return qint64(roundHalfEven(double(wholeRate) * 100.0 / divisor));
}

// A value in hundredths, written in its shortest decimal form: "200", "1.6", "97.66".
QString decimalText(qint64 hundredths)
{
    const bool negative = hundredths < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(hundredths) : quint64(hundredths);
    QString text = QString::number(magnitude / 100);
    if (const quint64 fraction = magnitude % 100; fraction != 0)
        text += fraction % 10 == 0 ? u"."_s + QString::number(fraction / 10)
                                   : u"."_s + QString::asprintf("%02llu", fraction);
    return negative ? u'-' + text : text;
}

} // namespace

double MeasureDownloadRate(QueryClient& client, Clock& clock, StatusView& status, const QString& url)
{
    status.showStatus(StatusText::speedTestBusy(), BusyIcon);
    client.Inet3.setUp(url);
    const double t0 = clock.seconds();
    const std::optional<QByteArray> body = client.Inet3.get();
    const double t1 = clock.seconds();
    const double received = body ? double(body->size()) : 0.0;
    double seconds = roundHalfEven((t1 - t0) * 1e5) / 1e5;

    // Counted after the clock has stopped, whatever becomes of it.
    client.Inet3.fetch(client.endpoints.speedTestCounter());
    client.Inet3.cancel();

    if (seconds == 0)
        seconds = 0.00001;
    return received / seconds;
}

qint64 wholeRateOf(double rate)
{
    const double rounded = roundHalfEven(rate);
    if (std::isnan(rounded))
        return 0;
    // 2^63 is the first double past the largest 64-bit value.
    if (rounded >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (rounded < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

RateTexts rateTexts(qint64 wholeRate)
{
    const qint64 kilo = hundredthsOf(wholeRate, 1024.0);
    const qint64 mega = hundredthsOf(wholeRate, 1024.0 * 1024.0);
    RateTexts texts;
    texts.byteRate = mega >= 100 ? decimalText(mega) + u" M 字节/秒"_s : decimalText(kilo) + u" K 字节/秒"_s;
    texts.bitRate = mega * 8 >= 100 ? decimalText(mega * 8) + u" Mbps"_s : decimalText(kilo * 8) + u" Kbps"_s;
    return texts;
}

} // namespace zelvora
