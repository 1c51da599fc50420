// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "QueryService.h"

#include "AllocationTable.h"
#include "DataVersion.h"
#include "NetAddress.h"
#include "Protocol.h"
#include "ReservedCounter.h"
#include "common/Gbk.h"
#include "common/Numbers.h"

#include <nlohmann/json.hpp>

namespace zelvora::server {
namespace {

using common::appendNumber;

// "[IPTotal-PageTotal-PageNo-PageLine]"
std::string pageHeader(uint64_t total, uint64_t pages, uint64_t page, int pageLine)
{
    // With 120 rows at 50 a page, page 1 is "[120-3-1-50]".
    std::string header = "[";
    appendNumber(header, total);
    header += '-';
    appendNumber(header, pages);
    header += '-';
    appendNumber(header, page);
    header += '-';
    appendNumber(header, uint64_t(pageLine));
    header += ']';
    return header;
}

// The client proves a reply complete by its closing copy of the header, and
// takes PageNo 0 with PageTotal 0 as "nothing found".
std::string emptyPage(int pageLine)
{
    // Produces "[0-0-0-50]\r\n" twice for the default page size.
    const std::string header = pageHeader(0, 0, 0, pageLine);
    return header + "\r\n" + header + "\r\n";
}

std::string speedTestBody(size_t size)
{
    // Plain text lines, so that whoever opens the file sees what it is.
    static constexpr std::string_view kLine
        = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz\r\n";
    std::string body;
    body.reserve(size);
    // The final line is cut short so the body is exactly size bytes; a size of 0 gives an empty
    // body.
    while (body.size() < size)
        body.append(kLine.substr(0, std::min(kLine.size(), size - body.size())));
    return body;
}

} // namespace

Response textReply(int status, std::string body)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=GBK";
    response.body = std::move(body);
    return response;
}

// Members initialize in declaration order, so table is already set when the cache and the API are
// built on it.
DataGeneration::DataGeneration(std::shared_ptr<const AllocationTable> table_, size_t cacheBytes)
    : table(std::move(table_))
    , cache(*table, cacheBytes)
    , api(table->lookup())
{
}

// A shared_ptr whose deleter does nothing: the generation can hold the table without ever freeing
// it.
QueryService::QueryService(const AllocationTable& table, SpeedTestCounter* counter, ServiceOptions options)
    : QueryService(std::shared_ptr<const AllocationTable>(&table, [](const AllocationTable*) {}), counter,
                   std::move(options))
{
}

// m_options is declared first, so m_options.cacheBytes is already moved in when the first
// generation is built.
QueryService::QueryService(std::shared_ptr<const AllocationTable> table, SpeedTestCounter* counter,
                           ServiceOptions options)
    : m_options(std::move(options))
    , m_generation(std::make_shared<const DataGeneration>(std::move(table), m_options.cacheBytes))
    , m_counter(counter)
    , m_countLimit(m_options.speedTestsPerMinute)
    , m_speedTestBody(speedTestBody(m_options.speedTestBytes))
{
}

void QueryService::replaceTable(std::shared_ptr<const AllocationTable> table)
{
    // The atomic store swaps in the new generation; the old one is freed only when the last
    // request holding it lets go.
    m_generation.store(std::make_shared<const DataGeneration>(std::move(table), m_options.cacheBytes));
}

void QueryService::setReloadState(ReloadState state)
{
    // The count sits above the low byte and the state in the low byte. From 2 << 8 | Loading,
    // Loaded gives 3 << 8 | Loaded. On failure, compare_exchange_weak reloads now and the loop
    // recomputes.
    uint64_t now = m_reload.load();
    uint64_t next;
    do {
        next = ((now >> 8) + (state == ReloadState::Loading ? 0 : 1)) << 8 | uint64_t(state);
    } while (!m_reload.compare_exchange_weak(now, next));
}

Response QueryService::speedTest() const
{
    Response response;
    response.contentType = "text/plain";
    // Points at the body the constructor made once.
    response.staticBody = &m_speedTestBody;
    response.noStore = true;
    return response;
}

Response QueryService::page(const DataGeneration& data, std::string_view query) const
{
    const AllocationTable& table = *data.table;
    const QueryString args(query);
    const int pageLine = pageLineFrom(args.raw("PageLine"));
    const int64_t pageAsked = pageNumFrom(args.raw("PageNum"));

    std::shared_ptr<const PlaceMatch> result;
    uint64_t total = table.rowCount();
    // An absent qtype compares unequal to "1", so the default is a page of the whole table.
    if (args.raw("qtype") == "1") {
        const auto charset = nameCharsetFrom(args.raw("charset"));
        if (!charset)
            return textReply(400, "Bad Request: charset must be gbk (the default) or utf-8\r\n");
        const auto name = placeNameFrom(args.raw("qstr").value_or(std::string_view()), *charset);
        // Undecodable bytes and an empty name are answered as "nothing found", not as an error.
        if (!name || name->empty())
            return textReply(200, emptyPage(pageLine));
        result = data.cache.find(*name);
        total = result->rowCount();
    }
    if (total == 0)
        return textReply(200, emptyPage(pageLine));

    // Ceiling division. With total 120 and pageLine 50 there are 3 pages; asking for page 9 gives
    // page 3, offset 100 and count min(50, 20) = 20.
    const uint64_t pages = (total + uint64_t(pageLine) - 1) / uint64_t(pageLine);
    const uint64_t page = std::min<uint64_t>(uint64_t(pageAsked), pages);
    const uint64_t offset = (page - 1) * uint64_t(pageLine);
    const size_t count = size_t(std::min<uint64_t>(uint64_t(pageLine), total - offset));

    std::vector<uint32_t> rows;
    if (result) {
        // For a place, rows are taken from the match. For the whole table, the row numbers are
        // simply offset through offset + count - 1.
        rows = result->rows(offset, count);
    } else {
        rows.resize(count);
        for (size_t i = 0; i < count; ++i)
            rows[i] = uint32_t(offset + i);
    }

    const std::string header = pageHeader(total, pages, page, pageLine);
    std::string body;
    body.reserve(2 * header.size() + rows.size() * 80);
    body += header;
    body += "\r\n";
    for (uint32_t index : rows) {
        const AllocationTable::Row row = table.row(index);
        // Row numbers shown to the client start at 1.
        appendNumber(body, uint64_t(index) + 1);
        body += '*';
        appendIPv4(body, row.first);
        body += '*';
        appendIPv4(body, row.last);
        body += '*';
        body += table.placeColumnsGbk(row.place);
        body += "\r\n";
    }
    // The closing copy of the header lets the client check that the reply is complete.
    body += header;
    body += "\r\n";
    return textReply(200, std::move(body));
}

Response QueryService::lookup(const DataGeneration& data, const Request& request,
                              std::string_view query) const
{
    const AllocationTable& table = *data.table;
    const QueryString args(query);
    NetAddress address;
    if (auto ip = args.raw("IP")) {
        // The client sends IPv4 zero-filled to 15 characters; an IPv6
        // address is taken in any form inet_pton reads.
        const std::string text = percentDecode(*ip);
        std::optional<NetAddress> parsed;
        // IPv4 is tried first; only text containing ':' is read as IPv6, so "abc" is refused with
        // 400.
        if (const auto ipv4 = parseIPv4(text))
            parsed = NetAddress::fromIPv4(*ipv4);
        else if (text.find(':') != std::string::npos)
            parsed = NetAddress::parse(text);
        if (!parsed)
            return textReply(
                400, "Bad Request: IP must be an IPv4 address such as 10.1.43.55 or an IPv6 address\r\n");
        address = *parsed;
    } else {
        address = clientAddress(request);
    }

    std::string location;
    if (address.isIPv4()) {
        if (auto row = table.findRow(address.ipv4()))
            location = table.placeLocationGbk(table.row(*row).place);
    } else if (const auto found = table.lookup().findIPv6(address.bytes())) {
        // The two zones are joined with a space only when both are present, then converted to GBK.
        // A miss leaves the location empty, and the reply shows "[]".
        std::string utf8(found->zone1);
        if (!utf8.empty() && !found->zone2.empty())
            utf8 += ' ';
        utf8 += found->zone2;
        location = common::utf8ToGbk(utf8);
    }
    Response response = textReply(200, "[" + address.text() + "]\r\n[" + location + "]\r\n");
    response.noStore = true;
    return response;
}

Response QueryService::count(const Request& request)
{
    Response response;
    // The rate limit is checked before whether a counter exists, so an address over its limit gets
    // 429 even when the counter is not kept. A limit of 0 skips the limiter.
    if (m_options.speedTestsPerMinute > 0 && !m_countLimit.admit(clientAddress(request))) {
        response
            = textReply(429,
                        "Too Many Requests: an address may count "
                            + std::to_string(m_options.speedTestsPerMinute) + " speed tests a minute\r\n");
        response.headers += "Retry-After: 60\r\n";
    } else if (!m_counter) {
        response = textReply(503, "Service Unavailable: the speed-test counter is not kept\r\n");
    } else {
        try {
            std::string body = "[";
            body += std::to_string(m_counter->incrementSpeedTestCount());
            body += "]\r\n";
            response = textReply(200, std::move(body));
        } catch (const CounterUnavailable& e) {
            response = textReply(503, std::string("Service Unavailable: ") + e.what() + "\r\n");
            response.headers += "Retry-After: " + std::to_string(e.retryAfter()) + "\r\n";
        } catch (const std::exception& e) {
            response = textReply(503, std::string("Service Unavailable: ") + e.what() + "\r\n");
        }
    }
    response.noStore = true;
    return response;
}

Response QueryService::health(const DataGeneration& data) const
{
    const AllocationTable& table = *data.table;
    nlohmann::json json = {
        {"status", "ok"},
        {"data_version", table.dataVersion()},
        {"data_date", dataDate(table.dataVersion())},
        {"rows", table.rowCount()},
    };
    if (!m_options.feedbackMail.empty())
        json["feedback_mail"] = m_options.feedbackMail;
    // After a reload was asked for (SIGHUP): for whoever waits for its end.
    const uint64_t reload = m_reload.load();
    // Indexed by the enum's value, so this order must match ReloadState's declaration order.
    static constexpr const char* kStates[] = {"none", "loading", "loaded", "unchanged", "failed"};
    // The low byte holds the state. None leaves both reload fields out of the reply.
    if (const auto state = ReloadState(reload & 0xFF); state != ReloadState::None) {
        json["reload"] = kStates[size_t(state)];
        json["reloads"] = reload >> 8;
    }
    Response response;
    response.contentType = "application/json";
    response.body = json.dump() + "\n";
    response.noStore = true;
    return response;
}

bool QueryService::trusted(const NetAddress& address) const
{
    for (const NetRange& range : m_options.trustedProxies) {
        if (range.contains(address))
            return true;
    }
    return false;
}

NetAddress QueryService::clientAddress(const Request& request) const
{
    // Walk X-Forwarded-For from the nearest hop back while each hop is a
    // proxy we trust; the first one we do not trust is the client. An entry
    // that is no address ends the walk at the last hop known good.
    NetAddress client = request.peer;
    // When the peer is not a trusted proxy, X-Forwarded-For is ignored entirely.
    if (!trusted(client) || request.forwardedFor.empty())
        return client;
    std::string_view rest = request.forwardedFor;
    while (!rest.empty()) {
        const size_t comma = rest.rfind(',');
        std::string_view entry = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
            entry.remove_prefix(1);
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
            entry.remove_suffix(1);
        const auto hop = NetAddress::parse(entry);
        // An unparsable entry stops the walk, and client keeps the last trusted hop. If every hop
        // is trusted, the leftmost entry becomes the client.
        if (!hop)
            break;
        client = *hop;
        if (!trusted(client))
            break;
    }
    return client;
}

} // namespace zelvora::server
