// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The bulk lookup's logic: lines, requests, answers and the rows they make.
#pragma once

#include "BulkInputDialog.h"
#include "IPListView.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

namespace zelvora {

class FileSystem;

/// The most lines one bulk lookup takes: as many as the server takes in one request.
inline constexpr qsizetype kBulkLineLimit = 100000;
/// Lines a request carries at most, so that progress shows and Cancel does not wait long.
inline constexpr qsizetype kBulkChunkLines = 5000;
/// The most bytes a request carries, well below what the server takes.
inline constexpr qsizetype kBulkChunkBytes = 4 * 1024 * 1024;
/// The characters of a line that are sent: no address is longer, and what is longer is none.
inline constexpr qsizetype kBulkSentLength = 256;
/// The characters of a line that its row shows: where the range goes when it is no address, and where the
/// asked line goes.
inline constexpr qsizetype kBulkShownLength = 64;
/// The largest file the dialog opens.
inline constexpr qint64 kBulkFileLimit = 16 * 1024 * 1024;

/// The lines of @p text, split as the server splits a text body: at LF or CR LF, each trimmed of spaces
/// and tabs; a final line break starts no further line, and an empty line before others is a line of its
/// own. Empty text has no lines.
QStringList splitBulkLines(QStringView text);

/// True when no line holds anything: there is nothing to look up.
bool allBlank(const QStringList& lines);

/// The lines from @p first that one request carries, and its body: a JSON array of their texts, each cut
/// to BulkSentLength characters. At least one line, at most BulkChunkLines and BulkChunkBytes.
struct BulkChunk
{
    qsizetype first = 0;
    qsizetype count = 0;
    QByteArray body;
};
BulkChunk bulkChunk(const QStringList& lines, qsizetype first);

/// The server's answer for one line.
struct BulkAnswer
{
    enum class Kind
    {
        Found,
        NotAddress, ///< the line is no address
        NotFound, ///< the address is in no range
        Refused, ///< any other error the server gives a line
    };
    Kind kind = Kind::Found;
    QString first, last, zone1, zone2; ///< of the range, when found
    QString message; ///< the server's words, when not found
};

/// A good answer to a request of @p expected lines: one entry per line, in order; or why it is not one.
struct BulkReading
{
    std::optional<QList<BulkAnswer>> answers;
    QString problem;
};
BulkReading readBulkAnswer(const QByteArray& body, qsizetype expected);

/// Why a request got the error status @p status, in the server's words when its body has them.
QString bulkRefusal(int status, const QByteArray& body);

/// The list's row for line @p number (from 1), whose text is @p line, from its answer: the range of a found
/// address, or the line itself with the server's message where the country goes. Either way the row keeps
/// the line as it was asked, so that what was typed leaves the window with the answer.
IPListRow bulkRow(qsizetype number, const QString& line, const BulkAnswer& answer);

/// The text of a file of addresses: UTF-8 (with or without its mark), UTF-16 with its mark, or else GBK.
QString decodeAddressFile(const QByteArray& bytes);
/// Opens the file @p path for the dialog: its text, or why not (missing, unreadable, larger than
/// BulkFileLimit).
BulkInputDialog::Loaded readAddressFile(const FileSystem& files, const QString& path);

/// The texts of the bulk lookup's dialog and progress bar, which follow the window's caption set.
struct BulkTexts
{
    QString title;
    QString prompt;
    QString openCaption;
    QString openTitle;
    QString fileTypes;
    QString progress; ///< "%1" lines done of "%2"
};
const BulkTexts& bulkTexts(bool english);

} // namespace zelvora
