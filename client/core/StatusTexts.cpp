// Zelvora2007 - IPv4 allocation browser
// The texts the status panel shows, each written with its icon, and the class each text belongs to.
#include "StatusTexts.h"

namespace zelvora::StatusText {

using namespace Qt::Literals::StringLiterals;

namespace {

// The opening words by which the texts with a variable part are known. The separator before "IP所在地" is
// the ideographic space.
const QString OwnAddressPrefix = u"本机IP地址: "_s;
const QString TypedAddressPrefix = u"查询IP地址: "_s;
const QString TypedAddressBusyPrefix = u"正在查询指定IP地址"_s;
const QString SpeedPrefix = u"您的计算机"_s;
const QString LocationSeparator = u"　IP所在地: "_s;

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

QString ownAddressBusy()
{
    return u"正在查询本机IP地址，请稍等..."_s;
}

QString ownAddressFound(const QString& address, const QString& location)
{
    return OwnAddressPrefix + address + LocationSeparator + location;
}

QString ownAddressUnreachable()
{
    return u"无法从IP查询服务器获取本机IP地址，请检查网络连接或稍后重试。"_s;
}

QString typedAddressBusy(const QString& address)
{
    return TypedAddressBusyPrefix + u' ' + address + u"，请稍等..."_s;
}

QString typedAddressFound(const QString& address, const QString& location)
{
    return TypedAddressPrefix + address + LocationSeparator + location;
}

QString speedTestBusy()
{
    return u"正在测试您的计算机连接到Varnolt的网络速度，请稍等..."_s;
}

QString speedMeasured(const QString& bitRate, const QString& byteRate)
{
    return SpeedPrefix + u"连接到Varnolt的速度约为 "_s + bitRate + u'(' + byteRate + u')';
}

QString speedTestUnreachable()
{
    return u"无法连接到网络速度测试服务器，请检查网络连接或稍后重试。"_s;
}

Class classOf(const QString& text)
{
    // Busy first: the speed test's busy text holds "您的计算机" too, though not at its start.
    if (text == speedTestBusy() || text == pageLoadBusy() || text.startsWith(TypedAddressBusyPrefix)
        || text == ownAddressBusy())
        return Class::Busy;
    if (text == ownAddressUnreachable() || text == serverUnreachable() || text == speedTestUnreachable())
        return Class::Failure;
    if (text.startsWith(SpeedPrefix) || text == dataSource() || text.startsWith(TypedAddressPrefix)
        || text.startsWith(OwnAddressPrefix))
        return Class::Success;
    return Class::None;
}

} // namespace zelvora::StatusText
