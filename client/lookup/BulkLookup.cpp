// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The bulk lookup's logic: lines, requests, answers and the rows they make.
#include "BulkLookup.h"

#include "FileSystem.h"
#include "Gbk.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <common/Utf8.h>

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {

QStringView trimSpacesAndTabs(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && (line[begin] == u' ' || line[begin] == u'\t'))
        ++begin;
    while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.sliced(begin, end - begin);
}

// A JSON string as the body holds it: the quotes and the UTF-8 bytes, escapes counted as written.
QByteArray jsonString(const QString& text)
{
    // Serializing a one-element array lets Qt do the quoting and escaping, and the outer "[" and
    // "]" are then cut off. Example: the text a"b becomes ["a\"b"], of which "a\"b", quotes
    // included, is kept.
    const QByteArray array = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

QString stringOf(const QJsonObject& entry, QLatin1StringView key)
{
    return entry.value(key).toString();
}

} // namespace

QStringList splitBulkLines(QStringView text)
{
    QStringList lines;
    // Empty text returns no lines at all. Text of only "\n" is still one empty line after the chop
    // below.
    if (text.isEmpty())
        return lines;
    // The final break ends the last line; it does not start another.
    if (text.endsWith(u'\n'))
        text.chop(1);
    // Example: "a\r\n\r\nb\n" is chopped to "a\r\n\r\nb" and split into "a\r", "\r" and "b".
    // Removing the CRs then gives "a", "" and "b".
    for (QStringView line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines.append(trimSpacesAndTabs(line).toString());
    }
    return lines;
}

bool allBlank(const QStringList& lines)
{
    return std::all_of(lines.begin(), lines.end(), [](const QString& line) { return line.isEmpty(); });
}

BulkChunk bulkChunk(const QStringList& lines, qsizetype first)
{
    // The body starts as "[" with no lines counted. The loop stops at the end of the list, at
    // kBulkChunkLines lines, or when the next entry would push the body past kBulkChunkBytes.
    BulkChunk chunk {first, 0, "["};
    while (first + chunk.count < lines.size() && chunk.count < kBulkChunkLines) {
        // Lines are cut to kBulkSentLength characters before quoting, so escapes and UTF-8 can
        // still make an entry longer than that in bytes.
        const QByteArray entry = jsonString(lines[first + chunk.count].left(kBulkSentLength));
        // "]" and a "," each.
        if (chunk.count > 0 && chunk.body.size() + entry.size() + 2 > kBulkChunkBytes)
            break;
        if (chunk.count > 0)
            chunk.body += ',';
        chunk.body += entry;
        ++chunk.count;
    }
    chunk.body += ']';
    return chunk;
}

BulkReading readBulkAnswer(const QByteArray& body, qsizetype expected)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that is not valid JSON, or JSON that is not an array, fails the whole request with
    // one problem text.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {std::nullopt, u"服务器的回答不是可以读取的结果列表。"_s};
    const QJsonArray array = document.array();
    // A count mismatch fails too, because answers are matched to lines by position only.
    if (array.size() != expected)
        return {std::nullopt, u"服务器对 %1 行给出了 %2 个回答。"_s.arg(expected).arg(array.size())};

    QList<BulkAnswer> answers;
    answers.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        // toObject gives an empty object for a non-object entry, so the isObject check below is
        // what rejects it. The "input" string is required, but its value is never compared with
        // the line sent.
        const QJsonObject entry = array[i].toObject();
        // Entries are numbered from 1 within this chunk, not within the whole run.
        const QString where = u"服务器对本批第 %1 行的回答"_s.arg(i + 1);
        if (!array[i].isObject() || !entry.value("input"_L1).isString())
            return {std::nullopt, where + u"无法读取。"_s};
        BulkAnswer answer;
        // An "error" key decides the kind, whatever the other keys hold. Any code other than
        // bad_address and not_found, including an empty or non-string one, becomes Refused. An
        // empty message falls back to the code itself.
        if (entry.contains("error"_L1)) {
            const QString code = stringOf(entry, "error"_L1);
            answer.kind = code == "bad_address"_L1 ? BulkAnswer::Kind::NotAddress
                : code == "not_found"_L1           ? BulkAnswer::Kind::NotFound
                                                   : BulkAnswer::Kind::Refused;
            answer.message = stringOf(entry, "message"_L1);
            if (answer.message.isEmpty())
                answer.message = code;
        } else {
            // A found entry needs first and last as strings. zone1 and zone2 are optional and come
            // out empty when missing or not strings.
            if (!entry.value("first"_L1).isString() || !entry.value("last"_L1).isString())
                return {std::nullopt, where + u"缺少地址段。"_s};
            answer.first = stringOf(entry, "first"_L1);
            answer.last = stringOf(entry, "last"_L1);
            answer.zone1 = stringOf(entry, "zone1"_L1);
            answer.zone2 = stringOf(entry, "zone2"_L1);
        }
        answers.append(std::move(answer));
    }
    return {std::move(answers), {}};
}

QString bulkRefusal(int status, const QByteArray& body)
{
    // A server from before the bulk lookup has no such page.
    if (status == 404)
        return u"这个IP查询服务器不提供批量查询（HTTP 404），请联系服务器的管理员。"_s;
    QString text = u"服务器拒绝了请求（HTTP %1）。"_s.arg(status);
    // A body that is not JSON, or has no string message, yields an empty message. The text then
    // carries only the status.
    const QString message = QJsonDocument::fromJson(body).object().value("message"_L1).toString();
    if (!message.isEmpty())
        text += u'\n' + message;
    return text;
}

IPListRow bulkRow(qsizetype number, const QString& line, const BulkAnswer& answer)
{
    const QString id = QString::number(number);
    // Example: a 70-character line shows as its first 64 characters followed by "…", 65 in all.
    // The same shortened text goes in every place the row shows the line.
    const QString shown = line.size() > kBulkShownLength ? line.left(kBulkShownLength) + u'…' : line;
    if (answer.kind == BulkAnswer::Kind::Found)
        return {id, answer.first, answer.last, answer.zone1, answer.zone2, shown};
    // For any kind other than Found, the shortened line takes the range's first place and the
    // second stays empty. The server's message takes zone1's place.
    return {id, shown, {}, answer.message, {}, shown};
}

QString decodeAddressFile(const QByteArray& bytes)
{
    // Either UTF-16 byte order mark sends the bytes to decoderForHtml, which picks the decoder
    // from the mark. If no valid decoder results, the text is empty.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        return decoder.isValid() ? decoder.decode(bytes) : QString();
    }
    QByteArrayView view(bytes);
    // A UTF-8 mark is dropped before the check, so it neither affects the check nor reaches the
    // text.
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    if (common::isValidUtf8(std::string_view(view.data(), std::size_t(view.size()))))
        return QString::fromUtf8(view);
    // Bytes that are not valid UTF-8 are taken as GBK without further checking.
    return decodeGbk(view);
}

BulkInputDialog::Loaded readAddressFile(const FileSystem& files, const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const qint64 size = files.size(path);
    // Example: a 20971520-byte file is reported as 20.0 MB against the limit of 16 MB.
    if (size > kBulkFileLimit)
        return {std::nullopt,
                u"文件“%1”有 %2 MB，超过了可以打开的 %3 MB。"_s.arg(shown)
                    .arg(double(size) / (1024 * 1024), 0, 'f', 1)
                    .arg(kBulkFileLimit / (1024 * 1024))};
    // A negative size skips reading and is reported as unreadable, the same as a failed read.
    const std::optional<QByteArray> bytes = size < 0 ? std::nullopt : files.read(path);
    // The file may have grown since its size was read.
    if (!bytes || bytes->size() > kBulkFileLimit)
        return {std::nullopt, u"无法读取文件“%1”。"_s.arg(shown)};
    return {decodeAddressFile(*bytes), {}};
}

const BulkTexts& bulkTexts(bool english)
{
    // Both sets are built once, on the first call. The returned reference stays valid for the rest
    // of the program.
    static const BulkTexts chinese {
        u"批量查询IP地址"_s,
        u"每行输入一个IP地址（可以粘贴），或者打开一个文本文件："_s,
        u"打开文件(&O)..."_s,
        u"打开IP地址列表"_s,
        u"文本文件 (*.txt *.csv *.log);;所有文件 (*)"_s,
        u"已查询 %1 / %2 行"_s,
    };
    static const BulkTexts inEnglish {
        u"Bulk lookup"_s,
        u"One IP address a line (paste them here), or open a text file:"_s,
        u"&Open file..."_s,
        u"Open a list of IP addresses"_s,
        u"Text files (*.txt *.csv *.log);;All files (*)"_s,
        u"%1 of %2 lines looked up"_s,
    };
    return english ? inEnglish : chinese;
}

} // namespace zelvora
