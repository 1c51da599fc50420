// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Downloading a reply through a spool file and handing back its lines.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace zelvora {

class FileSystem;
class HttpTransfer;

/// Spool file of address-list pages.
inline const QString kIPListSpool = QStringLiteral("IPLIST.tmp");
/// Spool file of address lookups.
inline const QString kQueryIPSpool = QStringLiteral("QUERYIP.tmp");

/// The folder for spool files, ending in the separator: the program's folder when it is writable (a copy
/// run from where it was unpacked), else the per-user cache folder (an installed program). A program
/// folder that holds @p installedMarker, a path relative to it that only an installed copy has (its
/// desktop entry under ../share), counts as installed even when it can be written, as /usr/bin can by
/// root: spool files do not belong in a shared program folder.
QString chooseSpoolFolder(FileSystem& files, const QString& installedMarker = {});

/// Replies spooled to files in one folder, sAppPath.
class ReplySpool
{
public:
    /// @p folder ends in the separator (see chooseSpoolFolder()).
    ReplySpool(FileSystem& files, QString folder);

    /// sAppPath: the folder the spool files go to.
    const QString& folder() const { return m_folder; }

    /// How long FetchReplyLines waits for another copy of the program that spools under the same name.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    /// Downloads @p address on @p client, spools the body to the file @p spoolName, normalises its line
    /// breaks by reading it as lines, joining them, rewriting the file and reading it again, and hands back
    /// the lines of that second reading. Nothing when the transfer fails, the body is empty or the file
    /// cannot be handled. The spool file is gone when it returns.
    ///
    /// A line ends at CR or CR LF; an LF alone is part of the line. So a CR LF reply comes back with an empty
    /// line between every two of its lines, and an LF-only one split at its LFs without them.
    std::optional<QStringList> FetchReplyLines(const QString& address, HttpTransfer& client,
                                               const QString& spoolName) const;

private:
    FileSystem& m_files;
    QString m_folder;
    std::chrono::milliseconds m_lockWait = std::chrono::seconds(2);
};

} // namespace zelvora
