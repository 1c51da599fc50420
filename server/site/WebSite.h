// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Message.h"
#include "NetAddress.h"
#include "PostLimiter.h"
#include "SharedStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelvora::server {

class AllocationTable;

// The limits of the feedback board.
constexpr size_t kMaxFormBody = 16 * 1024; // bytes of a posted form
constexpr size_t kMaxNameChars = 32;
constexpr size_t kMaxContactChars = 64;
// 1500 Chinese characters, percent-encoded as a browser sends them (nine
// bytes each), still fit in a form body with the other fields.
constexpr size_t kMaxTextChars = 1500;
constexpr int64_t kMessagesPerPage = 20;

struct SiteOptions
{
    unsigned postsPerMinute = 3; // from one client address
    int64_t formLifetime = 6 * 3600; // seconds a board form may be sent after it was shown
};

// Text made safe to put into HTML, in an element or a quoted attribute.
std::string escapeHtml(std::string_view text);

// The web site of the server, for people with a browser: the home page with a
// lookup form, the lookup's answer page and the feedback board. Every page
// is UTF-8 HTML without scripts, under a Content-Security-Policy that allows
// nothing but our own stylesheet and forms.
class WebSite
{
public:
    // board may be null: the board then answers 503. postLimit null: posts
    // are counted in this process, options.postsPerMinute a minute. The table
    // comes with each request, so that the board and its post limits outlive
    // a reload.
    explicit WebSite(Board* board, SiteOptions options = {}, PostLimit* postLimit = nullptr);

    // The pages, each for GET (and HEAD); which path shows which is the
    // routes' business.
    Response home(const AllocationTable& table, const Request& request) const;
    Response lookup(const AllocationTable& table, std::string_view query) const;
    Response board(std::string_view query);
    // A post to the board. client: the address the request came from, for
    // counting posts.
    Response post(const Request& request, const NetAddress& client);
    static Response styleSheet();
    // For a method a page does not take.
    static Response wrongMethod(std::string_view allow);

private:
    struct Draft;
    // The board's first page with a refusal above the form, which holds the draft.
    Response refusal(int status, const std::vector<std::string>& reasons, const Draft* draft);
    Response boardPage(int status, int64_t page, const std::vector<std::string>& reasons, const Draft* draft);

    Board* m_board;
    SiteOptions m_options;
    PostLimiter m_limiter;
    PostLimit* m_postLimit;
};

} // namespace zelvora::server
