// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The query server's root and every address built on it.
#pragma once

#include <QString>

namespace zelvora {

class SettingsStore;

/// The server root the client asks unless the settings name another one; set when the program is built.
QString defaultServerRoot();

/// The server root to use: the setting "ServerRoot" when it is there and not blank, else the default. Any
/// "/" at its end is dropped, since every path is appended with its own.
QString readServerRoot(const SettingsStore& settings);

/// The addresses of the query server, all built on ServerRoot: "http://", the host and no "/" at the end.
class Endpoints
{
public:
    explicit Endpoints(QString serverRoot);

    const QString& ServerRoot() const { return m_root; }

    /// One page of the address list. @p qtype 1 asks for the rows of the place name @p qstr, which goes on
    /// the wire as the percent-encoded GBK bytes of the text; any other @p qtype asks for every row.
    QString ipListPage(qint32 pageNum, qint32 pageLine, qint16 qtype, const QString& qstr) const;
    /// Base of the address lookups, to which QueryIPServer appends its page.
    QString lookupBase() const;
    /// The file the speed test downloads, and the page that counts the tests.
    QString speedTestFile() const;
    QString speedTestCounter() const;
    /// The web site: the server root itself, with nothing after it.
    QString homepage() const;
    /// The feedback board of the web site.
    QString feedbackBoard() const;
    /// The bulk lookup: many addresses in one POST, answered as JSON.
    QString bulkLookup() const;
    /// The server's state as JSON: its data version and the number of ranges it serves.
    QString health() const;

private:
    QString m_root;
};

} // namespace zelvora
