// Zelvora2007 - IPv4 allocation browser
// The texts the status panel shows, each written with its icon.
#pragma once

#include <QString>

namespace zelvora::StatusText {

/// Busy text of a page load, shown with the first busy icon.
inline QString pageLoadBusy()
{
    return QStringLiteral("正在与IP查询服务器通讯，请稍等...");
}

/// The data-source text, shown with the success icon once a page reply has been accepted.
inline QString dataSource()
{
    return QStringLiteral("IP地址分配数据来自 Varnolt IP查询服务器");
}

/// A page load or address lookup that got no usable reply; also the text of its warning box.
inline QString serverUnreachable()
{
    return QStringLiteral("无法从IP查询服务器获取数据，请检查网络连接或稍后重试。");
}

} // namespace zelvora::StatusText
