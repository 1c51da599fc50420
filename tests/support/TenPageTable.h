// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The page replies of a small scripted table.
#pragma once

#include "Gbk.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace zelvora::testing {

/// A reply from a table of 10 pages at any rows per page. Each page holds two rows named after it ("p3r1",
/// "p3r2").
inline std::optional<QByteArray> tenPageTable(const QString& address)
{
    const QUrlQuery query(QUrl(address).query());
    const QString page = query.queryItemValue(QStringLiteral("PageNum"));
    const QString rows = query.queryItemValue(QStringLiteral("PageLine"));
    const QString header = QStringLiteral("[%1-10-%2-%3]").arg(rows.toInt() * 10).arg(page, rows);
    return encodeGbk(QStringList {header, QStringLiteral("p%1r1*1.0.0.0*1.0.0.255*北京市*联通").arg(page),
                                  QStringLiteral("p%1r2*1.0.1.0*1.0.1.255*北京市*电信").arg(page), header}
                         .join(QStringLiteral("\r\n")));
}

} // namespace zelvora::testing
