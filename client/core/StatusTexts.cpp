// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The texts the status panel shows, each written with its icon, and the class each text belongs to.
#include "StatusTexts.h"

namespace zelvora::StatusText {

using namespace Qt::Literals::StringLiterals;

namespace {

// The opening words by which the texts with a variable part are known. The separator before "IP所在地" is
// the ideographic space.
const QString kOwnAddressPrefix = u"本机IP地址: "_s;
const QString kTypedAddressPrefix = u"查询IP地址: "_s;
const QString kTypedAddressBusyPrefix = u"正在查询指定IP地址"_s;
const QString kSpeedPrefix = u"您的计算机"_s;
const QString kLocationSeparator = u"　IP所在地: "_s;
const QString kNothingFoundPrefix = u"没有找到与“"_s;
const QString kBulkBusyPrefix = u"正在批量查询IP地址"_s;
const QString kBulkFinishedPrefix = u"批量查询："_s;
const QString kBulkCancelledPrefix = u"批量查询已取消："_s;
const QString kBulkBrokenPrefix = u"批量查询未完成："_s;

// What the answers said, as the bulk texts end: found and no address always, no range only when some were.
QString bulkTally(const BulkCounts& counts)
{
    QString tally = u"%1 个地址已找到，%2 行不是IP地址"_s.arg(counts.found).arg(counts.notAddress);
    if (counts.notFound > 0)
        tally += u"，%1 个地址不在任何地址段中"_s.arg(counts.notFound);
    return tally;
}

QString bulkStopped(const QString& prefix, const BulkCounts& counts)
{
    return prefix + u"已查询 %1 / %2 行，"_s.arg(counts.done).arg(counts.lines) + bulkTally(counts);
}

} // namespace

QString pageLoadBusy()
{
    return u"正在与IP查询服务器通讯，请稍等..."_s;
}

QString dataSource()
{
    return u"IP地址分配数据来自 Varnolt IP查询服务器"_s;
}

QString serverUnreachable()
{
    return u"无法从IP查询服务器获取数据，请检查网络连接或稍后重试。"_s;
}

QString nothingFound(const QString& name)
{
    return kNothingFoundPrefix + name + u"”相符的IP地址段"_s;
}

QString ownAddressBusy()
{
    return u"正在查询本机IP地址，请稍等..."_s;
}

QString ownAddressFound(const QString& address, const QString& location)
{
    return kOwnAddressPrefix + address + kLocationSeparator + location;
}

QString ownAddressUnreachable()
{
    return u"无法从IP查询服务器获取本机IP地址，请检查网络连接或稍后重试。"_s;
}

QString typedAddressBusy(const QString& address)
{
    return kTypedAddressBusyPrefix + u' ' + address + u"，请稍等..."_s;
}

QString typedAddressFound(const QString& address, const QString& location)
{
    return kTypedAddressPrefix + address + kLocationSeparator + location;
}

QString speedTestBusy()
{
    return u"正在测试您的计算机连接到Varnolt的网络速度，请稍等..."_s;
}

QString speedMeasured(const QString& bitRate, const QString& byteRate)
{
    return kSpeedPrefix + u"连接到Varnolt的速度约为 "_s + bitRate + u'(' + byteRate + u')';
}

QString speedTestUnreachable()
{
    return u"无法连接到网络速度测试服务器，请检查网络连接或稍后重试。"_s;
}

QString bulkBusy(const BulkCounts& counts)
{
    return kBulkBusyPrefix + u"（已查询 %1 / %2 行），请稍等..."_s.arg(counts.done).arg(counts.lines);
}

QString bulkFinished(const BulkCounts& counts)
{
    return kBulkFinishedPrefix + u"共 %1 行，"_s.arg(counts.lines) + bulkTally(counts);
}

QString bulkCancelled(const BulkCounts& counts)
{
    return bulkStopped(kBulkCancelledPrefix, counts);
}

QString bulkBroken(const BulkCounts& counts)
{
    return bulkStopped(kBulkBrokenPrefix, counts);
}

Class classOf(const QString& text)
{
    // Busy first: the speed test's busy text holds "您的计算机" too, though not at its start.
    if (text == speedTestBusy() || text == pageLoadBusy() || text.startsWith(kTypedAddressBusyPrefix)
        || text == ownAddressBusy() || text.startsWith(kBulkBusyPrefix))
        return Class::Busy;
    if (text == ownAddressUnreachable() || text == serverUnreachable() || text == speedTestUnreachable()
        || text.startsWith(kBulkCancelledPrefix) || text.startsWith(kBulkBrokenPrefix))
        return Class::Failure;
    if (text.startsWith(kSpeedPrefix) || text == dataSource() || text.startsWith(kTypedAddressPrefix)
        || text.startsWith(kOwnAddressPrefix) || text.startsWith(kBulkFinishedPrefix)
        || text.startsWith(kNothingFoundPrefix))
        return Class::Success;
    return Class::None;
}

} // namespace zelvora::StatusText
