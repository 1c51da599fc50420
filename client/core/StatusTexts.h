// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The texts the status panel shows, each written with its icon, and the class each text belongs to.
#pragma once

#include <QString>

namespace zelvora::StatusText {

/// Busy text of a page load, shown with the first busy icon.
QString pageLoadBusy();
/// The data-source text, shown with the success icon once a page reply has been accepted.
QString dataSource();
/// A place-name query whose result is empty, for @p name as the user typed it; shown with the success icon
/// in place of the data-source text.
QString nothingFound(const QString& name);

/// A page load or typed-address lookup that got no usable reply; also the text of its warning box.
QString serverUnreachable();

/// Busy text of the own-address lookup.
QString ownAddressBusy();
/// The own address and where it is allocated, as a lookup reply gave them.
QString ownAddressFound(const QString& address, const QString& location);
/// The own-address lookup got no usable reply.
QString ownAddressUnreachable();

/// Busy text of the lookup of @p address (in the form the request carries it).
QString typedAddressBusy(const QString& address);
/// A typed address and where it is allocated, as a lookup reply gave them.
QString typedAddressFound(const QString& address, const QString& location);

/// Busy text of the speed test.
QString speedTestBusy();
/// The measured speed, as a bit rate and a byte rate text.
QString speedMeasured(const QString& bitRate, const QString& byteRate);
/// The speed test could not download its file.
QString speedTestUnreachable();

/// How far a bulk lookup has come: its lines, the lines answered so far, and what the answers said.
struct BulkCounts
{
    qsizetype lines = 0;
    qsizetype done = 0;
    qsizetype found = 0; ///< addresses in a range of the table
    qsizetype notAddress = 0; ///< lines that are no address
    qsizetype notFound = 0; ///< addresses in no range
};

/// Busy text of a bulk lookup, with the lines answered so far.
QString bulkBusy(const BulkCounts& counts);
/// Every line of a bulk lookup has its answer.
QString bulkFinished(const BulkCounts& counts);
/// The user cancelled a bulk lookup; the answers so far are listed.
QString bulkCancelled(const BulkCounts& counts);
/// A bulk lookup stopped at an answer it could not use; the answers before it are listed.
QString bulkBroken(const BulkCounts& counts);

/// What a status text tells: the busy animation turns beside a busy text, a result text has the icon of its
/// class beside it. Texts that are not in the table are of no class.
enum class Class
{
    None,
    Busy,
    Success,
    Failure,
};

/// The class of @p text. The comparisons are exact: a whole text for the fixed texts, the opening words
/// for the texts that carry an address, a location or a rate.
Class classOf(const QString& text);

} // namespace zelvora::StatusText
