// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The texts of the help menu: the feedback mail, the about box and the server's data line in it.
#include "HelpTexts.h"

#include "ProgramVersion.h"
#include "common/MailAddress.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

// This mailbox is used when the server's health answer names none.
QString feedbackMailbox()
{
    return u"feedback@varnolt.example"_s;
}

QString feedbackSubject(const ProgramVersion& version)
{
    // For example, a product "Zelvora2007" with label "v1.15 build 0612" gives "Zelvora2007 v1.15
    // build 0612" followed by the suffix.
    return version.product + u' ' + versionLabel(version) + u" 用户反馈"_s;
}

QString feedbackMailAddress(const ProgramVersion& version, const QString& mailbox)
{
    // Nothing is percent-encoded here: the subject goes in with its spaces and Chinese text as
    // they are.
    return u"mailto:"_s + mailbox + u"?subject="_s + feedbackSubject(version);
}

std::optional<ServerData> readServerData(const QByteArray& health)
{
    // Bad JSON gives a null document, which is not an object, so anything but a JSON object yields
    // nothing.
    const QJsonDocument document = QJsonDocument::fromJson(health);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue date = object.value(u"data_date"_s);
    const QJsonValue rows = object.value(u"rows"_s);
    // A count beyond 2^53 is no count of IPv4 ranges.
    if (!date.isString() || date.toString().isEmpty() || !rows.isDouble() || rows.toDouble() < 0
        || rows.toDouble() > 9007199254740992.0 || rows.toDouble() != double(qint64(rows.toDouble())))
        return std::nullopt;
    // The cast is exact because of the check before it. A value such as 12.5 was already refused,
    // since qint64 cuts it to 12. feedbackMail starts empty.
    ServerData data {date.toString(), qint64(rows.toDouble()), {}};
    const QJsonValue mail = object.value(u"feedback_mail"_s);
    // A mail value that is missing or fails the check is dropped, but the answer still counts: its
    // date and rows are kept.
    if (mail.isString() && common::isPlainMailAddress(mail.toString().toStdString()))
        data.feedbackMail = mail.toString();
    return data;
}

QString serverDataLine(ServerDataState state, const std::optional<ServerData>& data)
{
    // Known without data falls through to the line that says the version could not be found.
    if (state == ServerDataState::Known && data)
        return u"服务器的IP地址数据版本：%1，共 %2 条IP地址段记录。"_s.arg(data->dataDate).arg(data->rows);
    if (state == ServerDataState::Asking)
        return u"正在向服务器查询IP地址数据的版本，请稍后再打开本对话框查看。"_s;
    // Unavailable, and Known without data, both end here.
    return u"未能向服务器查询到IP地址数据的版本。"_s;
}

namespace {

// "近157万条" for 1,571,170 ranges; no number at all while the count is not known.
QString rangeCount(std::optional<qint64> rows)
{
    // A zero or negative count is treated like an unknown one, so the description names no number
    // at all.
    if (!rows || *rows <= 0)
        return {};
    if (*rows < 10000)
        return u"%1条"_s.arg(*rows);
    // Integer division rounds down: 9999 gives "9999条", 10000 gives "近1万条", and 19999 still gives
    // "近1万条".
    return u"近%1万条"_s.arg(*rows / 10000);
}

} // namespace

QString aboutText(const QString& serverLine, std::optional<qint64> rows)
{
    const QString paragraphs[] = {
        u"Zelvora2007能够对"_s + rangeCount(rows)
            + u"IP地址段分配记录进行任意浏览，可以对指定IP地址进行查询，只要输入一个IP地址"
              u"即可"
              "查询到该IP地址已被分配给的国家/地区/城市/"
              "组织等信息，也可以对指定地名进行模糊查询，只要输入要查询的地名，"
              "例如输入“北京”，即可查询到所有有关“北京”的IP地址信息，另外本软件还提供网络速度测试功能。"_s,
        u"版权所有 (C) 2005-2007 Varnolt，作者：Zelvora2007 开发组。"_s,
        u"感谢网友 ipfan 报告了上一版本在查询指定地名时的错误。"_s,
        serverLine,
    };
    QString text;
    for (const QString& paragraph : paragraphs) {
        // The separator goes only between paragraphs. An empty serverLine still gets one before
        // it, leaving the text ending in a blank line.
        if (!text.isEmpty())
            text += u"\r\n\r\n"_s;
        text += paragraph;
    }
    return text;
}

} // namespace zelvora
