// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "WebSite.h"

#include "AllocationTable.h"
#include "DataVersion.h"
#include "FormToken.h"
#include "HttpRequest.h"
#include "MessageBoard.h"
#include "NetAddress.h"
#include "Protocol.h"
#include "SiteCss.h"
#include "StoreError.h"
#include "common/Utf8.h"

#include <algorithm>
#include <charconv>
#include <ctime>

namespace zelvora::server {
namespace {

// Serves as the home page's whole title and as the suffix of every other page's title. pageTop
// compares titles against it so the home page does not read "name - name".
constexpr std::string_view kSiteName = "Varnolt IP查询服务器";

// No scripts, no styles or pictures but our own, forms only to ourselves, no
// framing by other sites.
constexpr std::string_view kPageHeaders
    = "Content-Security-Policy: default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; "
      "frame-ancestors 'none'; base-uri 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n";

// Replaces the five characters that can end an element's text or a quoted attribute in either
// quote style. Every other byte is copied unchanged, multi-byte UTF-8 included, so valid UTF-8 in
// gives valid UTF-8 out.
void appendEscaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
}

// A text for the page, with the reply's own parts given as {0}, {1} ...
// escaped; the template itself is trusted.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder is exactly brace, one digit, brace, so only {0} to {9} are recognized. A
        // digit with no value at that index, or a form like "{12}", is copied as literal text.
        // Example: pattern "{1}-{0}" with values ("a", "<b>") gives "&lt;b&gt;-a".
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '0'
            && size_t(pattern[i + 1] - '0') < values.size()) {
            appendEscaped(out, values.begin()[pattern[i + 1] - '0']);
            // Skips the digit and the closing brace; the loop's own ++i then moves past the brace.
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// Groups decimal digits by threes, counted from the right. Example: 1234567 has seven digits, so a
// comma goes before index 1 (six digits left) and index 4 (three left), giving "1,234,567". The
// reserve of size + size/3 covers the commas.
std::string withSeparators(uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The offset is added to the seconds before gmtime_r, so the UTC breakdown shows the wall clock at
// that offset; the board passes 8 * 3600 for Beijing time. Returns "?" when the time cannot be
// broken down or the formatted text does not fit in 64 bytes, since strftime then returns 0.
std::string formatTime(int64_t unixTime, const char* format, int offsetSeconds)
{
    const time_t t = time_t(unixTime + offsetSeconds);
    std::tm tm {};
    char buffer[64];
    if (!gmtime_r(&t, &tm) || std::strftime(buffer, sizeof buffer, format, &tm) == 0)
        return "?";
    return buffer;
}

// Characters of valid UTF-8.
size_t charCount(std::string_view utf8)
{
    // Counts every byte that is not a continuation byte (10xxxxxx), which is one per lead byte.
    // "中a" is four bytes and counts 2. Callers check isValidUtf8 before counting, because on other
    // input the number means nothing.
    return size_t(std::count_if(utf8.begin(), utf8.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Without spaces at either end, the ideographic space of Chinese input included.
std::string_view trimSpaces(std::string_view text)
{
    static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
    // Strips ASCII space, tab through CR, and U+3000 from both ends in any mix, looping until
    // neither end changes. For example, " \xE3\x80\x80x\r\n" trims to "x". The result views the
    // caller's storage, so that string must outlive it.
    for (;;) {
        if (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r')))
            text.remove_prefix(1);
        else if (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r')))
            text.remove_suffix(1);
        else if (text.starts_with(kIdeographicSpace))
            text.remove_prefix(kIdeographicSpace.size());
        else if (text.ends_with(kIdeographicSpace))
            text.remove_suffix(kIdeographicSpace.size());
        else
            return text;
    }
}

// Control characters (C0, DEL and C1), but for line breaks and tabs where
// they are allowed.
bool hasControlCharacters(std::string_view utf8, bool linesAllowed)
{
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // In fields that allow lines, LF and tab pass. CR cannot reach this point for the message
        // text, because unixLines has already turned every CR into LF.
        if (linesAllowed && (c == '\n' || c == '\t'))
            continue;
        if (c < 0x20 || c == 0x7F)
            return true;
        // C1 controls U+0080 to U+009F are encoded as C2 80 to C2 9F, so a C2 lead byte followed
        // by a byte below A0 marks one. This byte test relies on the input having been checked as
        // valid UTF-8.
        if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
            return true;
    }
    return false;
}

// Embeddings, overrides and isolates turn the text after them around: a name
// holding U+202E could pass for another, or reverse the line it stands in.
bool hasDirectionControls(std::string_view utf8)
{
    // U+202A to U+202E are the embeddings and overrides, and U+2066 to U+2069 are the isolates.
    // Once one is seen, found stays true for the rest of the walk.
    bool found = false;
    common::forEachCodePoint(utf8, [&](char32_t c) {
        found = found || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    });
    return found;
}

// Whether every character is one that shows as nothing: spaces of every
// width, joiners, direction marks, fillers, variation selectors, tags and
// the blank Braille pattern that passes for a space.
bool isAllInvisible(std::string_view utf8)
{
    // The text counts as invisible when no code point falls outside the listed set. An empty text
    // therefore counts as invisible, which is why post runs this test only on non-empty values.
    bool visible = false;
    common::forEachCodePoint(utf8, [&](char32_t c) {
        const bool invisible = c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x34F || c == 0x61C
            || c == 0x115F || c == 0x1160 || c == 0x1680 || c == 0x17B4 || c == 0x17B5
            || (c >= 0x180B && c <= 0x180F) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)
            || (c >= 0x205F && c <= 0x206F) || c == 0x2800 || c == 0x3000 || c == 0x3164
            || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFFB)
            || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
        visible = visible || !invisible;
    });
    return !visible;
}

// A text area sends its lines ended by CR LF.
std::string unixLines(std::string_view text)
{
    // Each lone CR becomes LF, a CR LF pair becomes one LF, and a lone LF passes through. Example:
    // "a\r\nb\rc" becomes "a\nb\nc". The output is never longer than the input, so the reserve
    // suffices.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The host a browser asked for, when it looks like one.
bool plausibleHost(std::string_view host)
{
    // Allows only letters, digits and . - : [ ], which covers host names, addresses with a port
    // and bracketed IPv6. Anything else, an empty Host, or more than 255 bytes makes home show a
    // placeholder phrase instead of the request's host.
    if (host.empty() || host.size() > 255)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

Response htmlResponse(int status, std::string body)
{
    // Every page is marked no-store and gets the policy and nosniff headers. The headers field is
    // set here, so callers append further headers with += afterwards, as post does for Location
    // and Retry-After.
    Response response;
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(body);
    response.noStore = true;
    response.headers = kPageHeaders;
    return response;
}

std::string pageTop(std::string_view title)
{
    // The title is the page's own title followed by the site name, except on the home page. The
    // header and main elements opened here are closed by kPageEnd, so every page begun with
    // pageTop must end with it.
    std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    if (title != kSiteName) {
        appendEscaped(out, title);
        out += " - ";
    }
    out += kSiteName;
    out += "</title>\n<link rel=\"stylesheet\" href=\"/site.css\">\n</head>\n<body>\n<header>\n<p "
           "class=\"site\"><a href=\"/\">";
    out += kSiteName;
    out += "</a></p>\n<nav><a href=\"/\">首页</a><a href=\"/MessBoard.asp\">留言板</a></nav>\n</header>\n"
           "<main>\n";
    return out;
}

constexpr std::string_view kPageEnd = "</main>\n</body>\n</html>\n";

// Each reason is HTML already: our own text, with what the request brought
// put in through fill().
void appendReasons(std::string& out, const std::vector<std::string>& reasons)
{
    // Writes nothing when there are no reasons, so a plain board page has no alert box. Reasons
    // are inserted without escaping, so each must be fixed text or built by fill.
    if (reasons.empty())
        return;
    out += "<div class=\"error\" role=\"alert\">\n";
    for (const std::string& reason : reasons) {
        out += "<p>";
        out += reason;
        out += "</p>\n";
    }
    out += "</div>\n";
}

void appendLookupForm(std::string& out, std::string_view value)
{
    // The form sends a GET to /lookup with the field "ip", which WebSite::lookup reads. The value
    // is escaped into the attribute so that a refused input can be shown again as typed.
    out += "<form class=\"lookup\" method=\"get\" action=\"/lookup\">\n<p><label for=\"ip\">IPv4 "
           "地址</label>\n<input type=\"text\" id=\"ip\" name=\"ip\" maxlength=\"64\" "
           "placeholder=\"例如 1.0.1.5\" required value=\"";
    appendEscaped(out, value);
    out += "\">\n<button type=\"submit\">查询</button></p>\n</form>\n";
}

// A page that only says what went wrong.
Response notice(int status, std::string_view title, std::string_view text)
{
    // The title appears both in the title element and in the heading. The text goes through
    // appendReasons, which inserts it as HTML.
    std::string page = pageTop(title);
    page += "<h1>";
    appendEscaped(page, title);
    page += "</h1>\n";
    appendReasons(page, {std::string(text)});
    page += kPageEnd;
    return htmlResponse(status, std::move(page));
}

// Whether a form comes from a page of another site, as far as the browser
// tells: Sec-Fetch-Site, or else Origin against the host it was sent to.
bool fromAnotherSite(const Request& request)
{
    // When Sec-Fetch-Site is sent it decides alone. Only "same-origin" and "none" (a navigation
    // the user started) pass, so "same-site" and "cross-site" are refused. Without that header, a
    // request that carries no Origin counts as coming from this site.
    if (!request.fetchSite.empty())
        return !equalsIgnoringCase(request.fetchSite, "same-origin")
            && !equalsIgnoringCase(request.fetchSite, "none");
    if (request.origin.empty())
        return false;
    std::string_view authority = request.origin;
    const size_t scheme = authority.find("://");
    if (scheme == std::string_view::npos)
        return true; // "null" and anything else that names no site
    // After the scheme, the host with any port is compared case-insensitively with the Host
    // header. A different port, a trailing path, or an empty Host all count as another site.
    authority.remove_prefix(scheme + 3);
    return request.host.empty() || !equalsIgnoringCase(authority, request.host);
}

} // namespace

// Reserves only the input size; text that needs escaping grows past it and reallocates.
std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

// What a poster typed, as the form sent it, so that a refused post can be
// shown again for another try.
struct WebSite::Draft
{
    // The raw form values, not trimmed. Only the text has its line breaks normalized. A refusal
    // puts these back into the form exactly as sent.
    std::string name;
    std::string contact;
    std::string text;
};

// m_limiter is always built from options.postsPerMinute but is used only when no postLimit is
// given. In that case m_postLimit points at this object's own member.
WebSite::WebSite(Board* board, SiteOptions options, PostLimit* postLimit)
    : m_board(board)
    , m_options(options)
    , m_limiter(options.postsPerMinute)
    , m_postLimit(postLimit ? postLimit : &m_limiter)
{
}

Response WebSite::styleSheet()
{
    // The stylesheet comes from bytes compiled into the program. Unlike the no-store pages, it may
    // be cached for an hour.
    Response css;
    css.contentType = "text/css; charset=utf-8";
    css.body = std::string_view(kSiteCss, kSiteCssSize);
    css.headers = "X-Content-Type-Options: nosniff\r\nCache-Control: max-age=3600\r\n";
    return css;
}

Response WebSite::wrongMethod(std::string_view allow)
{
    // The allowed methods are named in the page text and also set on the response's allow field.
    Response response = notice(405, "不支持的请求方法", "这个页面只接受 " + std::string(allow) + " 请求。");
    response.allow = allow;
    return response;
}

Response WebSite::home(const AllocationTable& table, const Request& request) const
{
    // This is the root shown in the settings example; the scheme is always http.
    const std::string root = "http://"
        + (plausibleHost(request.host) ? std::string(request.host) : std::string("本服务器的地址"));
    std::string page = pageTop(kSiteName);
    page += fill(
        "<h1>{0}</h1>\n"
        "<p>这是 IPv4 地址分配查询服务：它能告诉您一段 IPv4 地址分配给了哪个国家或地区、哪个省份和城市、"
        "哪家单位或网络运营商。桌面客户端 Zelvora2007 "
        "从这里分页浏览整张地址分配表，按地名查找地址段，查询您自己的或输入的地址，"
        "并测试到本服务器的下载速度。</p>\n"
        "<h2>数据</h2>\n<dl class=\"facts\">\n<dt>数据版本</dt><dd>{1}</dd>\n"
        "<dt>地址段</dt><dd>{2} 段</dd>\n</dl>\n"
        "<h2>查询一个地址</h2>\n",
        {kSiteName, dataDate(table.dataVersion()), withSeparators(table.rowCount())});
    appendLookupForm(page, "");
    page += fill("<h2>留言板</h2>\n<p>有问题或建议，欢迎到<a href=\"/MessBoard.asp\">留言板</a>留言。</p>\n"
                 "<h2>让桌面客户端使用本服务器</h2>\n"
                 "<p>客户端在启动时从设置文件 <code>~/.config/Zelvora2007/Zelvora2007.ini</code> 的 "
                 "<code>[setting]</code> 段读取服务器的根地址 <code>ServerRoot</code>"
                 "（没有设置时为 <code>http://127.0.0.1:8480</code>）。把它设为本服务器的根地址，"
                 "再重新启动客户端：</p>\n<pre>[setting]\nServerRoot={0}</pre>\n",
                 {root});
    page += kPageEnd;
    return htmlResponse(200, std::move(page));
}

Response WebSite::lookup(const AllocationTable& table, std::string_view query) const
{
    // A missing "ip" field is treated like an empty one.
    const std::string asked = FormFields(query).value("ip").value_or("");
    const std::string_view typed = trimSpaces(asked);
    const auto refuse = [&](const std::string& reason, std::string_view shown) {
        std::string page = pageTop("查询 IPv4 地址");
        page += "<h1>查询 IPv4 地址</h1>\n";
        appendReasons(page, {reason});
        appendLookupForm(page, shown);
        page += kPageEnd;
        return htmlResponse(400, std::move(page));
    };
    // Empty after trimming gets a 400 with an empty form. Text that is not valid UTF-8 is not
    // echoed back at all.
    if (typed.empty())
        return refuse("请输入要查询的 IPv4 地址，例如 1.0.1.5。", "");
    if (!common::isValidUtf8(typed))
        return refuse("输入的内容不是有效的文字。请输入 IPv4 地址，例如 1.0.1.5。", "");
    std::string shown(typed);
    // Input longer than the field's maxlength of 64 characters is not shown again; the refusal
    // then falls back to a generic phrase.
    if (charCount(shown) > 64)
        shown = "";
    const auto parsed = parseIPv4(typed);
    if (!parsed)
        return refuse(fill("“{0}” 不是 IPv4 地址。IPv4 地址是用点隔开的四个 0 到 255 的数，例如 1.0.1.5。",
                           {shown.empty() ? std::string_view("输入的内容") : std::string_view(shown)}),
                      shown);

    // The heading and the follow-up form use the address as formatIPv4 prints the parsed value,
    // not as it was typed.
    const std::string address = formatIPv4(*parsed);
    std::string page = pageTop(address);
    page += fill("<h1>{0} 的查询结果</h1>\n", {address});
    // findRow gives the index of the range that holds the address. An address outside every range
    // still answers 200, with a note. Empty zone names show as "（无）".
    if (const auto row = table.findRow(*parsed)) {
        const AllocationTable::Row range = table.row(*row);
        const Place& place = table.place(range.place);
        const auto orNone
            = [](std::string_view zone) { return zone.empty() ? std::string_view("（无）") : zone; };
        page += fill("<dl class=\"facts\">\n<dt>地址</dt><dd class=\"address\">{0}</dd>\n"
                     "<dt>所在地址段</dt><dd class=\"range\">{1} - {2}</dd>\n"
                     "<dt>国家和地区</dt><dd class=\"zone1\">{3}</dd>\n"
                     "<dt>城市和运营商</dt><dd class=\"zone2\">{4}</dd>\n</dl>\n",
                     {address, formatIPv4(range.first), formatIPv4(range.last),
                      orNone(table.zoneUtf8(place.zone1)), orNone(table.zoneUtf8(place.zone2))});
    } else {
        page += "<p class=\"none\">这个地址不在地址分配表的任何一段中。</p>\n";
    }
    page += "<h2>查询其他地址</h2>\n";
    appendLookupForm(page, address);
    page += kPageEnd;
    return htmlResponse(200, std::move(page));
}

Response WebSite::board(std::string_view query)
{
    int64_t page = 1;
    if (const auto asked = FormFields(query).value("page")) {
        // Digits only; a page past the last shows the last.
        const bool digits = !asked->empty()
            && std::all_of(asked->begin(), asked->end(), [](char c) { return c >= '0' && c <= '9'; });
        // Empty or non-digit input becomes 0 and gets a 400, as does "0". Digits too large for
        // int64 become INT64_MAX, which boardPage lowers to the last page.
        if (!digits || std::from_chars(asked->data(), asked->data() + asked->size(), page).ec != std::errc())
            page = digits ? INT64_MAX : 0;
        if (page < 1)
            return notice(400, "留言板", "页码应是从 1 开始的整数。");
    }
    return boardPage(200, page, {}, nullptr);
}

Response WebSite::boardPage(int status, int64_t page, const std::vector<std::string>& reasons,
                            const Draft* draft)
{
    // A board that is not configured answers 503 before anything is read.
    if (!m_board)
        return notice(503, "留言板", "留言板暂时关闭。");
    int64_t total = 0;
    std::vector<Message> messages;
    bool unreadable = false;
    try {
        total = m_board->count();
        // Ceiling division, with at least one page even when the board is empty. Example: total 41
        // gives (41 + 19) / 20 = 3 pages. Asking for page 5 shows page 3, read at offset 40, which
        // holds one message.
        const int64_t pages = std::max<int64_t>(1, (total + kMessagesPerPage - 1) / kMessagesPerPage);
        page = std::min(page, pages);
        messages = m_board->newest((page - 1) * kMessagesPerPage, kMessagesPerPage);
    } catch (const StoreError&) {
        // A refused post is shown again with its draft, so that what the
        // poster typed is not lost while the board cannot be read.
        if (!draft)
            return notice(503, "留言板", "留言板暂时无法读取，请稍后再试。");
        unreadable = true;
    }
    // Recomputed here because the value inside the try block is out of scope. After a failed read,
    // total is 0, so this gives 1.
    const int64_t pages = std::max<int64_t>(1, (total + kMessagesPerPage - 1) / kMessagesPerPage);

    std::string out = pageTop("留言板");
    out += fill("<h1>留言板</h1>\n<p>欢迎留下您对 {0} 的问题和建议。</p>\n", {kSiteName});
    appendReasons(out, reasons);
    out += "<form class=\"post\" method=\"post\" action=\"/MessBoard.asp\" accept-charset=\"UTF-8\">\n";
    // The token carries the current time, so every rendered form, refusals included, gets a fresh
    // token. It is signed with the board's secret, so any server sharing the board accepts it.
    out += fill("<input type=\"hidden\" name=\"token\" value=\"{0}\">\n",
                {makeFormToken(m_board->secret(), int64_t(std::time(nullptr)))});
    // The maxlength attributes are only browser hints; post enforces the same limits itself.
    out += fill("<p><label for=\"name\">称呼</label>\n<input type=\"text\" id=\"name\" name=\"name\" "
                "maxlength=\"{0}\" required value=\"{1}\"></p>\n"
                "<p><label for=\"contact\">联系方式（可不填；只有管理员看得到，不会公开）</label>\n"
                "<input type=\"text\" id=\"contact\" name=\"contact\" maxlength=\"{2}\" value=\"{3}\"></p>\n"
                "<p><label for=\"text\">留言（最多 {4} 字）</label>\n"
                "<textarea id=\"text\" name=\"text\" rows=\"6\" maxlength=\"{4}\" required>\n",
                {std::to_string(kMaxNameChars), draft ? draft->name : "", std::to_string(kMaxContactChars),
                 draft ? draft->contact : "", std::to_string(kMaxTextChars)});
    // The line break after the tag is not part of the text; one at the
    // start of the draft is kept by it.
    if (draft)
        appendEscaped(out, draft->text);
    out += "</textarea></p>\n<p><button type=\"submit\">发表留言</button></p>\n</form>\n";

    // When the board cannot be read, the form and any draft are still shown, but without the list
    // or the page links.
    if (unreadable) {
        out += "<p class=\"none\">留言暂时无法读取，请稍后再试。</p>\n";
        out += kPageEnd;
        return htmlResponse(status, std::move(out));
    }
    out += fill("<h2>留言（共 {0} 条，第 {1}/{2} 页）</h2>\n",
                {std::to_string(total), std::to_string(page), std::to_string(pages)});
    if (messages.empty()) {
        out += "<p class=\"none\">还没有留言。</p>\n";
    } else {
        out += "<ol class=\"messages\">\n";
        for (const Message& m : messages) {
            // Each entry gets an anchor "m" plus its id. The datetime attribute holds UTC, and the
            // visible time is UTC+8. The name and text are escaped by fill.
            out += fill("<li id=\"m{0}\">\n<p class=\"meta\"><span class=\"name\">{1}</span> 发表于 <time "
                        "datetime=\"{2}\">{3}</time>（北京时间） <span class=\"id\">#{0}</span></p>\n"
                        "<div class=\"text\">{4}</div>\n</li>\n",
                        {std::to_string(m.id), m.name, formatTime(m.postedAt, "%Y-%m-%dT%H:%M:%SZ", 0),
                         formatTime(m.postedAt, "%Y-%m-%d %H:%M", 8 * 3600), m.text});
        }
        out += "</ol>\n";
    }
    // The lower page number is labelled as newer: "prev" goes to page - 1 and "next" to page + 1.
    if (pages > 1) {
        out += "<nav class=\"pages\">";
        if (page > 1)
            out += fill("<a rel=\"prev\" href=\"/MessBoard.asp?page={0}\">较新的留言</a> ",
                        {std::to_string(page - 1)});
        if (page < pages)
            out += fill("<a rel=\"next\" href=\"/MessBoard.asp?page={0}\">较早的留言</a>",
                        {std::to_string(page + 1)});
        out += "</nav>\n";
    }
    out += kPageEnd;
    return htmlResponse(status, std::move(out));
}

Response WebSite::refusal(int status, const std::vector<std::string>& reasons, const Draft* draft)
{
    // A refusal always shows the first page of messages.
    return boardPage(status, 1, reasons, draft);
}

Response WebSite::post(const Request& request, const NetAddress& client)
{
    if (!m_board)
        return notice(503, "留言板", "留言板暂时关闭。");
    // A body whose size differs from Content-Length is refused the same way as an oversized one.
    // The checks run in order: size, origin, type, encoding, token, fields, rate, store. The first
    // four keep no draft.
    if (request.contentLength > kMaxFormBody || request.body.size() != request.contentLength)
        return refusal(413, {"留言太长，没有发表。整个表单最多 16 KB。"}, nullptr);
    if (fromAnotherSite(request))
        return refusal(403, {"只接受从本站留言板发表的留言。"}, nullptr);
    if (!isMediaType(request.contentType, "application/x-www-form-urlencoded"))
        return refusal(415, {"留言要用留言板的表单发表（application/x-www-form-urlencoded）。"}, nullptr);

    const FormFields form(request.body);
    Draft draft {form.value("name").value_or(""), form.value("contact").value_or(""),
                 unixLines(form.value("text").value_or(""))};
    if (!common::isValidUtf8(draft.name) || !common::isValidUtf8(draft.contact)
        || !common::isValidUtf8(draft.text))
        return refusal(400, {"表单的内容不是有效的 UTF-8 文字，没有发表。"}, nullptr);

    const int64_t now = int64_t(std::time(nullptr));
    // The token is checked before the fields, so an expired form is refused even when its content
    // is fine. The draft is then shown in a new form with a fresh token.
    switch (
        checkFormToken(m_board->secret(), form.value("token").value_or(""), now, m_options.formLifetime)) {
    case FormTokenCheck::Good:
        break;
    case FormTokenCheck::Missing:
    case FormTokenCheck::Forged:
        return refusal(403, {"表单无效，没有发表。请在下面的表单中再发表一次。"}, &draft);
    case FormTokenCheck::Expired:
        return refusal(403, {"表单已过期，没有发表。请在下面的表单中再发表一次。"}, &draft);
    }

    Message message;
    // The trimmed values are the ones checked and stored, while the draft keeps the untrimmed
    // ones.
    message.name = trimSpaces(draft.name);
    message.contact = trimSpaces(draft.contact);
    message.text = trimSpaces(draft.text);
    std::vector<std::string> reasons;
    // Each field gets at most one reason, from the first test it fails. All three fields are
    // checked so that every problem is listed at once. An empty optional contact passes every
    // test.
    const auto check = [&](std::string_view value, std::string_view label, size_t limit, bool required,
                           bool linesAllowed) {
        if (value.empty() && required)
            reasons.push_back(fill("请填写{0}。", {label}));
        else if (charCount(value) > limit)
            reasons.push_back(fill("{0}最多 {1} 个字，现在有 {2} 个字。",
                                   {label, std::to_string(limit), std::to_string(charCount(value))}));
        else if (hasControlCharacters(value, linesAllowed))
            reasons.push_back(fill("{0}中不能有控制字符。", {label}));
        else if (hasDirectionControls(value))
            reasons.push_back(fill("{0}中不能有改变文字方向的控制字符。", {label}));
        else if (!value.empty() && isAllInvisible(value))
            reasons.push_back(fill("{0}中没有看得见的字。", {label}));
    };
    check(message.name, "称呼", kMaxNameChars, true, false);
    check(message.contact, "联系方式", kMaxContactChars, false, false);
    check(message.text, "留言", kMaxTextChars, true, true);
    if (!reasons.empty())
        return refusal(400, reasons, &draft);

    bool admitted = false;
    try {
        // The limiter is reached only after the content has passed, so a post refused for its
        // content never comes to it.
        admitted = m_postLimit->admit(client);
    } catch (const StoreError&) {
        return refusal(503, {"留言暂时无法保存，没有发表。请稍后再试。"}, &draft);
    }
    // The 429 also carries Retry-After of 60 seconds, matching the per-minute limit.
    if (!admitted) {
        Response response = refusal(429,
                                    {fill("您发表得太快了：每个地址每分钟最多发表 {0} 条留言。请稍后再发表。",
                                          {std::to_string(m_options.postsPerMinute)})},
                                    &draft);
        response.headers += "Retry-After: 60\r\n";
        return response;
    }
    // The stored time is the same "now" that the token was checked against.
    message.postedAt = now;
    message.address = client.text();
    try {
        // If storing fails after the limiter has admitted the post, the client gets a 503 and the
        // draft back.
        m_board->add(message);
    } catch (const StoreError&) {
        return refusal(503, {"留言暂时无法保存，没有发表。请稍后再试。"}, &draft);
    }
    std::string page = pageTop("留言已发表");
    page += "<h1>留言已发表</h1>\n<p><a href=\"/MessBoard.asp\">回到留言板</a></p>\n";
    page += kPageEnd;
    // A 303 makes the browser fetch the board with GET, so reloading the result does not send the
    // form again. The small body serves clients that do not follow the redirect.
    Response response = htmlResponse(303, std::move(page));
    response.headers += "Location: /MessBoard.asp\r\n";
    return response;
}

} // namespace zelvora::server
