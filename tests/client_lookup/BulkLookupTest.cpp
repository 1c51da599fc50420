// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// The bulk lookup's logic without a window: lines, requests, answers, rows and address files.
#include "BulkLookup.h"

#include "Fakes.h"
#include "Gbk.h"
#include "QtFileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace Qt::Literals::StringLiterals;

namespace {

// Decodes a request body back to its lines; QJsonValue::toString gives an empty string for any
// value that is not a string.
QStringList sentLines(const QByteArray& body)
{
    QStringList lines;
    for (const QJsonValue& value : QJsonDocument::fromJson(body).array())
        lines.append(value.toString());
    return lines;
}

TEST(BulkLookupTest, TextSplitsIntoLinesAsTheServerSplitsIt)
{
    const struct
    {
        QString text;
        QStringList lines;
    } cases[] = {
        {u""_s, {}},
        {u"1.2.3.4"_s, {u"1.2.3.4"_s}},
        // A final break ends the last line; it starts no other.
        {u"1.2.3.4\n"_s, {u"1.2.3.4"_s}},
        {u"1.2.3.4\r\n8.8.8.8\r\n"_s, {u"1.2.3.4"_s, u"8.8.8.8"_s}},
        {u" \t1.2.3.4 \t\n\t8.8.8.8"_s, {u"1.2.3.4"_s, u"8.8.8.8"_s}},
        // An empty line keeps its place, so that the line numbers stay those of the text.
        {u"1.2.3.4\n\n8.8.8.8"_s, {u"1.2.3.4"_s, u""_s, u"8.8.8.8"_s}},
        {u"1.2.3.4\n\n"_s, {u"1.2.3.4"_s, u""_s}},
        {u"1.2.3.4\r\n\r\n"_s, {u"1.2.3.4"_s, u""_s}},
        {u"\n"_s, {u""_s}},
        // A lone CR breaks no line.
        {u"1.2.3.4\r8.8.8.8"_s, {u"1.2.3.4\r8.8.8.8"_s}},
        {u"全角 地址\n::1"_s, {u"全角 地址"_s, u"::1"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The server splits the same way, so line numbers in rows match those of the text.
        EXPECT_EQ(splitBulkLines(c.text), c.lines);
    }
    // allBlank is true for no lines and for lines that are all empty, false as soon as one has
    // text; lines reach it already trimmed.
    EXPECT_TRUE(allBlank({}));
    EXPECT_TRUE(allBlank({u""_s, u""_s}));
    EXPECT_FALSE(allBlank({u""_s, u"x"_s}));
}

TEST(BulkLookupTest, ChunksCarryEveryLineOnceInOrderAsJson)
{
    QStringList lines;
    // 12001 distinct lines, e.g. i = 300 gives 10.0.1.44.
    for (int i = 0; i < 12'001; ++i)
        lines.append(u"10.0.%1.%2"_s.arg(i / 256).arg(i % 256));
    // What JSON must escape, an empty last line of a chunk, and a line no address is as long as.
    lines[4998] = u"\"quoted\" \\ \u0001 中文"_s;
    lines[4999] = u""_s;
    lines[5000] = QString(1000, u'x');

    QStringList sent;
    QList<qsizetype> firsts;
    // Each chunk starts where the one before ended, until every line has been sent.
    for (qsizetype first = 0; first < lines.size();) {
        const BulkChunk chunk = bulkChunk(lines, first);
        EXPECT_EQ(chunk.first, first);
        ASSERT_GT(chunk.count, 0);
        const QStringList part = sentLines(chunk.body);
        EXPECT_EQ(part.size(), chunk.count);
        sent += part;
        firsts.append(first);
        first += chunk.count;
    }
    // With short lines each chunk holds 5000 lines, leaving one line for the third.
    EXPECT_EQ(firsts, (QList<qsizetype> {0, 5000, 10000}));
    ASSERT_EQ(sent.size(), lines.size());
    EXPECT_EQ(sent[4998], lines[4998]);
    EXPECT_EQ(sent[4999], u""_s);
    // The overlong line is sent cut to kBulkSentLength characters; every other line goes
    // unchanged.
    EXPECT_EQ(sent[5000], QString(kBulkSentLength, u'x'));
    sent[5000] = lines[5000];
    EXPECT_EQ(sent, lines);
}

// The byte limit, not the 5000-line count, decides where a chunk ends when lines are costly.
TEST(BulkLookupTest, ChunksStayWithinTheirByteLimit)
{
    // Control characters take six bytes each in JSON: 5000 such lines would overrun the limit.
    const QStringList lines(5000, QString(kBulkSentLength, QChar(1)));
    const BulkChunk chunk = bulkChunk(lines, 0);
    EXPECT_LT(chunk.count, 5000);
    EXPECT_LE(chunk.body.size(), kBulkChunkBytes);
    EXPECT_EQ(sentLines(chunk.body).size(), chunk.count);
    // The next chunk starts at the first line this one left out.
    EXPECT_EQ(bulkChunk(lines, chunk.count).first, chunk.count);
}

TEST(BulkLookupTest, AnswersAreReadEntryByEntryOrRefusedWhole)
{
    // Fields beyond those checked below do not stop an entry from being read.
    const QByteArray found = R"({"input":"8.8.8.8","address":"8.8.8.8","version":4,"first":"8.8.8.0",)"
                             R"("last":"8.8.8.255","zone1":"美国 加利福尼亚州","zone2":"谷歌公司DNS服务器",)"
                             R"("country":"美国","country_code":"US"})";
    const QByteArray bad = R"({"input":"abc","error":"bad_address","message":"不是IP地址"})";
    const QByteArray missing
        = R"({"input":"240.0.0.1","error":"not_found","message":"没有这个地址的分配记录"})";

    // Readable answers: the kinds of the entries in order.
    const QList<BulkAnswer> answers
        = *readBulkAnswer("[" + found + "," + bad + "," + missing + R"(,{"input":"x","error":"busy"}])", 4)
               .answers;
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers[0].kind, BulkAnswer::Kind::Found);
    EXPECT_EQ(answers[0].first, u"8.8.8.0"_s);
    EXPECT_EQ(answers[0].last, u"8.8.8.255"_s);
    EXPECT_EQ(answers[0].zone1, u"美国 加利福尼亚州"_s);
    EXPECT_EQ(answers[0].zone2, u"谷歌公司DNS服务器"_s);
    EXPECT_EQ(answers[1].kind, BulkAnswer::Kind::NotAddress);
    EXPECT_EQ(answers[1].message, u"不是IP地址"_s);
    EXPECT_EQ(answers[2].kind, BulkAnswer::Kind::NotFound);
    EXPECT_EQ(answers[2].message, u"没有这个地址的分配记录"_s);
    // An error the client does not know is shown by its code when it comes without words.
    EXPECT_EQ(answers[3].kind, BulkAnswer::Kind::Refused);
    EXPECT_EQ(answers[3].message, u"busy"_s);
    // An empty array is accepted when no lines were expected.
    EXPECT_EQ(readBulkAnswer("[]", 0).answers->size(), 0);

    // Each body is refused whole with its problem text, even where only one entry is at fault.
    const struct
    {
        const char* name;
        QByteArray body;
        qsizetype expected;
        QString problem;
    } refused[] = {
        {"not JSON", "<html>502</html>", 1, u"服务器的回答不是可以读取的结果列表。"_s},
        {"cut off", "[" + found, 1, u"服务器的回答不是可以读取的结果列表。"_s},
        {"an object", found, 1, u"服务器的回答不是可以读取的结果列表。"_s},
        {"empty", "", 1, u"服务器的回答不是可以读取的结果列表。"_s},
        {"too few", "[" + found + "]", 2, u"服务器对 2 行给出了 1 个回答。"_s},
        {"too many", "[" + found + "," + bad + "]", 1, u"服务器对 1 行给出了 2 个回答。"_s},
        {"an entry not an object", "[" + found + ",\"8.8.8.8\"]", 2,
         u"服务器对本批第 2 行的回答无法读取。"_s},
        {"an entry without its input", R"([{"first":"1.0.0.0","last":"1.0.0.255"}])", 1,
         u"服务器对本批第 1 行的回答无法读取。"_s},
        {"a range without its end", R"([{"input":"1.0.0.1","first":"1.0.0.0"}])", 1,
         u"服务器对本批第 1 行的回答缺少地址段。"_s},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const BulkReading reading = readBulkAnswer(c.body, c.expected);
        EXPECT_FALSE(reading.answers);
        EXPECT_EQ(reading.problem, c.problem);
    }

    // A refusal adds the server's message when the body is JSON with one; 404 gets its own text.
    EXPECT_EQ(bulkRefusal(413, R"({"error":"too_large","message":"最多 100000 行"})"),
              u"服务器拒绝了请求（HTTP 413）。\n最多 100000 行"_s);
    EXPECT_EQ(bulkRefusal(502, "<html>Bad Gateway</html>"), u"服务器拒绝了请求（HTTP 502）。"_s);
    EXPECT_EQ(bulkRefusal(404, "Not Found"),
              u"这个IP查询服务器不提供批量查询（HTTP 404），请联系服务器的管理员。"_s);
}

TEST(BulkLookupTest, EveryLineMakesARow)
{
    BulkAnswer found;
    found.first = u"2001:db8::"_s;
    found.last = u"2001:db8::ffff"_s;
    found.zone1 = u"保留地址"_s;
    found.zone2 = u"文档"_s;
    const BulkAnswer bad {BulkAnswer::Kind::NotAddress, {}, {}, {}, {}, u"不是IP地址"_s};
    const BulkAnswer missing {BulkAnswer::Kind::NotFound, {}, {}, {}, {}, u"未找到"_s};
    const QString longLine = QString(100, u'y');

    // The asked line is kept as typed (not lowercased), and a line longer than kBulkShownLength is
    // cut with an ellipsis wherever it is shown.
    const struct
    {
        qsizetype number;
        QString line;
        const BulkAnswer& answer;
        IPListRow row;
    } cases[] = {
        {7,
         u"2001:DB8::1"_s,
         found,
         {u"7"_s, u"2001:db8::"_s, u"2001:db8::ffff"_s, u"保留地址"_s, u"文档"_s, u"2001:DB8::1"_s}},
        {1, u"abc"_s, bad, {u"1"_s, u"abc"_s, {}, u"不是IP地址"_s, {}, u"abc"_s}},
        {2, u""_s, bad, {u"2"_s, u""_s, {}, u"不是IP地址"_s, {}, u""_s}},
        {100000, u"240.0.0.1"_s, missing, {u"100000"_s, u"240.0.0.1"_s, {}, u"未找到"_s, {}, u"240.0.0.1"_s}},
        {3,
         longLine,
         bad,
         {u"3"_s,
          longLine.left(kBulkShownLength) + u'…',
          {},
          u"不是IP地址"_s,
          {},
          longLine.left(kBulkShownLength) + u'…'}},
        {4,
         longLine,
         found,
         {u"4"_s, u"2001:db8::"_s, u"2001:db8::ffff"_s, u"保留地址"_s, u"文档"_s,
          longLine.left(kBulkShownLength) + u'…'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(bulkRow(c.number, c.line, c.answer), c.row);
    }
}

TEST(BulkLookupTest, AddressFilesAreReadAsUtf8OrElseGbk)
{
    const QString text = u"1.2.3.4\r\n北京 电信\r\n"_s;
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"GBK", encodeGbk(text)},
        {"UTF-16 with its mark", utf16.encode(text)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAddressFile(c.bytes), text);
    }

    // QTemporaryDir removes the folder and its files when it goes out of scope.
    QTemporaryDir folder;
    QtFileSystem files;
    const QString good = folder.filePath(u"ip.txt"_s);
    ASSERT_TRUE(files.write(good, encodeGbk(text)));
    const BulkInputDialog::Loaded loaded = readAddressFile(files, good);
    EXPECT_EQ(loaded.text, text);

    const QString large = folder.filePath(u"large.txt"_s);
    // One byte over kBulkFileLimit is refused, and the message gives the size with one decimal.
    ASSERT_TRUE(files.write(large, QByteArray(kBulkFileLimit + 1, '1')));
    const BulkInputDialog::Loaded tooLarge = readAddressFile(files, large);
    EXPECT_FALSE(tooLarge.text);
    EXPECT_EQ(tooLarge.problem, u"文件“%1”有 16.0 MB，超过了可以打开的 16 MB。"_s.arg(large));
    // A file of exactly the limit is read in full.
    EXPECT_TRUE(files.write(large, QByteArray(kBulkFileLimit, '1')));
    EXPECT_EQ(readAddressFile(files, large).text->size(), kBulkFileLimit);

    const QString missing = folder.filePath(u"missing.txt"_s);
    // A file that cannot be read yields no text and a problem naming the file.
    const BulkInputDialog::Loaded none = readAddressFile(files, missing);
    EXPECT_FALSE(none.text);
    EXPECT_EQ(none.problem, u"无法读取文件“%1”。"_s.arg(missing));
}

} // namespace
