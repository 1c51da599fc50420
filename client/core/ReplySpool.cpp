// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// Downloading a reply through a spool file and handing back its lines.
#include "ReplySpool.h"

#include "FileSystem.h"
#include "Gbk.h"
#include "HttpTransfer.h"

#include <QDir>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

// Lines of @p text: a line ends at CR or at CR LF; text after the last line end is the last line; no empty
// line follows a final line end.
QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.sliced(start).toString());
    return lines;
}

std::optional<QStringList> readLines(const FileSystem& files, const QString& path)
{
    const std::optional<QByteArray> bytes = files.read(path);
    if (!bytes)
        return std::nullopt;
    return splitLines(decodeGbk(*bytes));
}

} // namespace

QString chooseSpoolFolder(FileSystem& files, const QString& installedMarker)
{
    QString folder = files.programFolder();
    const bool installed = !installedMarker.isEmpty() && files.exists(QDir(folder).filePath(installedMarker));
    if (installed || !files.isWritableFolder(folder)) {
        folder = files.cacheFolder();
        files.makeFolder(folder);
    }
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

ReplySpool::ReplySpool(FileSystem& files, QString folder)
    : m_files(files)
    , m_folder(std::move(folder))
{
}

std::optional<QStringList> ReplySpool::FetchReplyLines(const QString& address, HttpTransfer& client,
                                                       const QString& spoolName) const
{
    const QString path = m_folder + spoolName;

    const std::optional<QByteArray> body = client.fetch(address);
    if (!body)
        return std::nullopt;

    // Held from writing the file to deleting it, so that another copy of the program, which spools under
    // the same name, can neither read our reply nor overwrite it while we read.
    const auto lock = m_files.lock(path + u".lock"_s, m_lockWait);
    if (!lock)
        return std::nullopt;

    auto fail = [&]() -> std::optional<QStringList> {
        m_files.remove(path);
        return std::nullopt;
    };

    // A file of that name left by a run that was killed is replaced, never appended to.
    if (!m_files.remove(path) || !m_files.write(path, *body))
        return fail();
    const qint64 size = m_files.size(path);
    if (size <= 0)
        return fail();

    const std::optional<QStringList> first = readLines(m_files, path);
    if (!first)
        return fail();

    // Joining drops the empty lines in front of the first non-empty one, and doubles the line breaks that
    // the first reading removed: a CR LF reply comes back with an empty line between any two of its lines.
    QString joined;
    for (const QString& line : *first) {
        if (joined.isEmpty())
            joined = line;
        else
            joined += u"\r\n"_s + line;
    }
    joined.replace(u'\n', u"\r\n"_s);
    if (!m_files.write(path, encodeGbk(joined + u"\r\n"_s)))
        return fail();

    std::optional<QStringList> lines = readLines(m_files, path);
    if (!lines || !m_files.remove(path))
        return fail();
    return lines;
}

} // namespace zelvora
