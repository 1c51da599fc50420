// Zelvora2007 - fuzzing
// SPDX-License-Identifier: MIT
//
// Fuzzes request handling from the request target on: the endpoints, the
// query string, percent and GBK decoding of the place name, the place-name
// search and its cache, X-Forwarded-For, and the web site's pages: the
// lookup form's answer and the feedback board's posts, whose refusals show
// the draft again. The input is one request per line: METHOD TAB TARGET,
// then optionally TAB and an X-Forwarded-For value (the peer is a trusted
// proxy), then optionally TAB and a form body. All requests of an input go
// to one service, so that later ones meet what earlier ones left in the
// cache. No page may ever hold a script element that a request put there.
// The JSON API gets the body too, as a JSON array when it starts with "[",
// else as lines, which a byte 0x1E separates in the input (it stands for LF);
// every reply of the API must be JSON of the documented shape.

#include "AllocationTable.h"
#include "MessageBoard.h"
#include "NetAddress.h"
#include "Routes.h"
#include "common/Gbk.h"
#include "servertable.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

using namespace zelvora::common;
using namespace zelvora::server;

namespace {

[[noreturn]] void fail(const char* what, std::string_view target)
{
    std::fprintf(stderr, "query_service_fuzzer: %s (target \"%.*s\")\n", what, int(target.size()),
                 target.data());
    std::abort();
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool readNumber(std::string_view text, uint64_t& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The lines of a reply, each of which must end in CR LF and hold no other
// CR or LF; nothing when they do not.
std::optional<std::vector<std::string_view>> replyLines(std::string_view body)
{
    std::vector<std::string_view> lines;
    while (!body.empty()) {
        const size_t end = body.find("\r\n");
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = body.substr(0, end);
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return std::nullopt;
        lines.push_back(line);
        body.remove_prefix(end + 2);
    }
    return lines;
}

// A page reply is the header "[IPTotal-PageTotal-PageNo-PageLine]", the rows
// of that page in ID order, and the header again: the client takes a reply
// whose last line is not the header as cut short.
void checkPage(const Response& response, std::string_view target)
{
    if (!gbkToUtf8(response.body, OnInvalid::Fail))
        fail("page reply is not GBK", target);
    const auto lines = replyLines(response.body);
    if (!lines)
        fail("page reply has a line not ended by CR LF", target);
    if (lines->size() < 2 || lines->front() != lines->back())
        fail("page reply does not close with its header", target);

    std::string_view header = lines->front();
    if (!header.starts_with('[') || !header.ends_with(']'))
        fail("page header is not bracketed", target);
    const std::vector<std::string_view> fields = split(header.substr(1, header.size() - 2), '-');
    uint64_t total, pages, page, pageLine;
    if (fields.size() != 4 || !readNumber(fields[0], total) || !readNumber(fields[1], pages)
        || !readNumber(fields[2], page) || !readNumber(fields[3], pageLine))
        fail("page header is not four numbers", target);
    if (pageLine < 1 || pageLine > 1000 || pages != (total + pageLine - 1) / pageLine || page > pages
        || (page == 0) != (total == 0))
        fail("page header does not add up", target);
    const uint64_t rows = total == 0 ? 0 : std::min(pageLine, total - (page - 1) * pageLine);
    if (lines->size() - 2 != rows)
        fail("page reply has not the rows its header promises", target);

    uint64_t previous = 0;
    for (size_t i = 1; i + 1 < lines->size(); ++i) {
        const std::vector<std::string_view> columns = split((*lines)[i], '*');
        uint64_t id;
        if (columns.size() < 5 || !readNumber(columns[0], id) || id <= previous)
            fail("page row does not have its ID and four columns, in ID order", target);
        previous = id;
    }
}

// "[address]" and "[location]", each a line.
void checkLookup(const Response& response, std::string_view target)
{
    const auto lines = replyLines(response.body);
    if (!lines || lines->size() != 2)
        fail("lookup reply is not two lines", target);
    for (std::string_view line : *lines) {
        if (!line.starts_with('[') || !line.ends_with(']'))
            fail("lookup reply line is not bracketed", target);
    }
}

// Every reply of the API: JSON, an object with an error code for a refusal,
// an object with the address for one address, an array of one object per
// entry, each with its input first, for many.
void checkApi(const Response& response, std::string_view path, std::string_view target)
{
    if (response.contentType != "application/json; charset=utf-8")
        fail("API reply is not typed as JSON", target);
    nlohmann::ordered_json reply;
    try {
        reply = nlohmann::ordered_json::parse(response.body);
    } catch (const nlohmann::json::exception&) {
        fail("API reply is not JSON", target);
    }
    if (response.status != 200) {
        if (!reply.is_object() || !reply.contains("error") || !reply["error"].is_string()
            || !reply.contains("message") || !reply["message"].is_string())
            fail("API refusal is not an error object", target);
        return;
    }
    if (path == "/api/v1/lookup") {
        if (!reply.is_array())
            fail("bulk reply is not an array", target);
        for (const auto& entry : reply) {
            if (!entry.is_object() || entry.empty() || entry.begin().key() != "input"
                || !(entry.contains("address") || entry.contains("error")))
                fail("bulk entry is not an object with its input first", target);
        }
        if (response.headers.find("X-Data-Version: ") != 0)
            fail("bulk reply without its data version", target);
    } else if (!reply.is_object() || !reply.contains("address") || !reply.contains("data_version")) {
        fail("address reply is not the address object", target);
    }
}

const AllocationTable& table()
{
    static const AllocationTable instance(fuzz::sampleTable());
    return instance;
}

// One board for the whole run, in a folder of its own. Without a form
// token signed by its secret no post gets as far as storing a message.
MessageBoard& board()
{
    static MessageBoard* instance = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "zelvora-fuzz-XXXXXX").string();
        if (!mkdtemp(folder.data()))
            std::abort();
        return new MessageBoard(folder + "/messages.db");
    }();
    return *instance;
}

// Markup the request could have brought, unescaped.
void checkHtml(const Response& response, std::string_view target)
{
    if (response.body.find("<script") != std::string::npos
        || response.body.find("<SCRIPT") != std::string::npos)
        fail("page holds a script element", target);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const NetAddress proxy = *NetAddress::parse("10.0.0.1");
    ServiceOptions options;
    options.speedTestBytes = 100;
    // Small enough that a few names push the oldest out.
    options.cacheBytes = 2048;
    options.trustedProxies = {*NetRange::parse("10.0.0.0/8"), *NetRange::parse("2001:db8::/32")};
    Routes service(table(), nullptr, options, &board());

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> lines = split(input, '\n');
    for (size_t i = 0; i < lines.size() && i < 8; ++i) {
        const std::vector<std::string_view> fields = split(lines[i], '\t');
        Request request;
        request.method = fields[0];
        request.target = fields.size() > 1 ? fields[1] : std::string_view();
        request.peer = proxy;
        request.forwardedFor = fields.size() > 2 ? fields[2] : std::string_view();
        const std::string_view path = request.target.substr(0, request.target.find('?'));
        const bool api = path.starts_with("/api/");
        std::string apiBody;
        if (fields.size() > 3) {
            request.body = fields[3];
            if (api) {
                apiBody = fields[3];
                std::replace(apiBody.begin(), apiBody.end(), '\x1e', '\n');
                request.body = apiBody;
            }
            request.contentLength = fields[3].size();
            request.contentType = !api       ? "application/x-www-form-urlencoded"
                : fields[3].starts_with('[') ? "application/json"
                                             : "text/plain";
        }
        request.host = "127.0.0.1:8480";

        Response response = service.handle(request);
        if (response.source) {
            // Made a piece at a time as it is sent: exactly as long as said.
            std::string body;
            while (body.size() < response.sourceSize) {
                const size_t before = body.size();
                response.source->next(body);
                if (body.size() == before || body.size() > response.sourceSize)
                    fail("a body made in pieces is not as long as its reply says", request.target);
            }
            response.body = std::move(body);
        }
        if (api)
            checkApi(response, path, request.target);
        switch (response.status) {
        case 200:
            if (path == "/cgi-bin/getiplist.asp")
                checkPage(response, request.target);
            else if (path == "/cgi-bin/getclientip.asp")
                checkLookup(response, request.target);
            break;
        case 303:
            fail("a post without a valid form token was stored", request.target);
        case 400:
        case 403:
        case 404:
        case 405:
        case 413:
        case 414:
        case 415:
        case 429:
        case 503:
            break;
        default:
            fail("unexpected status", request.target);
        }
        if (response.contentType.empty())
            fail("response without a content type", request.target);
        if (response.contentType.starts_with("text/html"))
            checkHtml(response, request.target);
    }
    return 0;
}
