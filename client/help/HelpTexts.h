// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The texts of the help menu: the feedback mail, the about box and the server's data line in it.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvora {

struct ProgramVersion;

/// The mailbox that feedback mails go to.
QString feedbackMailbox();

/// The subject of a feedback mail: the product name, the version label and " 用户反馈". The same in both
/// caption sets: "Zelvora2007 v1.15 build 0612 用户反馈".
QString feedbackSubject(const ProgramVersion& version);

/// "mailto:", @p mailbox, "?subject=" and the subject, written out as text; the desktop encodes it.
QString feedbackMailAddress(const ProgramVersion& version, const QString& mailbox = feedbackMailbox());

/// What the server says of its data: the date of its data version and how many ranges it serves.
struct ServerData
{
    QString dataDate;
    qint64 rows = 0;
    QString feedbackMail; ///< the operator's mailbox for feedback; empty when the server names none
};

/// The server's health answer read: a JSON object with "data_date" and "rows". Nothing for anything else.
/// Its "feedback_mail" is taken only when it is a plain address, so that it cannot add to a mailto: link.
std::optional<ServerData> readServerData(const QByteArray& health);

/// What the about box knows of the server's data.
enum class ServerDataState
{
    Asking, ///< the question is on its way
    Known,
    Unavailable, ///< the server did not answer, or not with its data
};

/// The about box's line on the server's data.
QString serverDataLine(ServerDataState state, const std::optional<ServerData>& data);

/// The about box's text: the description, the copyright line and the line of thanks, then @p serverLine,
/// each pair of paragraphs separated by an empty line (CR LF CR LF). The description counts the ranges as
/// the server last did ("近157万条"), and names no number while @p rows is unknown.
QString aboutText(const QString& serverLine, std::optional<qint64> rows);

} // namespace zelvora
