// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The timed download of the speed test, and the texts of the rate it measures.
#pragma once

#include "QueryClient.h"

#include <QString>

namespace zelvora {

class Clock;
class StatusView;

/// Downloads @p url on Inet3 and gives the rate in bytes per second: the bytes received over the time the
/// download took, rounded to 5 decimal places of a second (0.00001 s when that is 0). Shows the busy status
/// first; sets Inet3 up before the clock is first read, and asks for the counter page after it is read
/// again, ignoring how that goes. Every failure gives 0.
double MeasureDownloadRate(QueryClient& client, Clock& clock, StatusView& status, const QString& url);

/// @p rate rounded to a whole number, an exact half to the even one; the largest or smallest 64-bit value
/// when it lies beyond them.
qint64 wholeRateOf(double rate);

/// The texts of a whole rate in bytes per second.
struct RateTexts
{
    QString bitRate; ///< "1.6 Mbps", "781.28 Kbps"
    QString byteRate; ///< "200 K 字节/秒", "1 M 字节/秒"
};
/// K and M are 1024 and 1024 × 1024; the K and M byte rates are rounded to 2 decimals, an exact half to the
/// even one, and the bit rates are eight times the rounded byte rates. The M forms are used once the rounded
/// value reaches 1. Numbers are written in their shortest decimal form.
RateTexts rateTexts(qint64 wholeRate);

} // namespace zelvora
