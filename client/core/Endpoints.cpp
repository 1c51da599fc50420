// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The query server's root and every address built on it.
#include "Endpoints.h"

#include "Gbk.h"
#include "SettingsStore.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

QString defaultServerRoot()
{
    // ZELVORA_SERVER_ROOT must expand to a string literal at build time.
    return QStringLiteral(ZELVORA_SERVER_ROOT);
}

QString readServerRoot(const SettingsStore& settings)
{
    QString root = settings.read(u"ServerRoot"_s, QString()).trimmed();
    while (root.endsWith(u'/'))
        root.chop(1);
    return root.isEmpty() ? defaultServerRoot() : root;
}

Endpoints::Endpoints(QString serverRoot)
    : m_root(std::move(serverRoot))
{
}

QString Endpoints::ipListPage(qint32 pageNum, qint32 pageLine, qint16 qtype, const QString& qstr) const
{
    // For example, page 3 with 50 rows and qtype 0 gives root +
    // "/cgi-bin/getiplist.asp?PageNum=3&PageLine=50&qtype=0".
    QString address = m_root + u"/cgi-bin/getiplist.asp?PageNum=%PN%&PageLine=%PL%"_s;
    address.replace(u"%PN%"_s, QString::number(pageNum));
    address.replace(u"%PL%"_s, QString::number(pageLine));
    if (qtype == 1) {
        // As a query value: "&", "#", "%", "+" and spaces would otherwise cut or change the name.
        address += u"&qtype=1&qstr="_s + QString::fromLatin1(encodeGbk(qstr).toPercentEncoding());
    } else {
        // Any qtype other than 1 sends no qstr at all, even when one is set.
        address += u"&qtype=0"_s;
    }
    return address;
}

QString Endpoints::lookupBase() const
{
    // This is the only address that ends in "/", so that a page name can be appended directly.
    return m_root + u"/cgi-bin/"_s;
}

QString Endpoints::speedTestFile() const
{
    return m_root + u"/speedtest/speed.txt"_s;
}

QString Endpoints::speedTestCounter() const
{
    return m_root + u"/speedtest/SPDTSTCNT.ASP"_s;
}

QString Endpoints::homepage() const
{
    return m_root;
}

QString Endpoints::feedbackBoard() const
{
    return m_root + u"/MessBoard.asp"_s;
}

QString Endpoints::bulkLookup() const
{
    return m_root + u"/api/v1/lookup"_s;
}

QString Endpoints::health() const
{
    return m_root + u"/healthz"_s;
}

} // namespace zelvora
