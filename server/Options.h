// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "HttpServer.h"
#include "QueryService.h"
#include "WebSite.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace zelvora::server {

class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Options
{
    enum class Command
    {
        Serve,
        Import,
        Messages, // list the board's messages, or delete some
        Help,
        Version
    };
    Command command = Command::Serve;
    std::string db = "data/zelvora.db";
    std::string messagesDb; // empty: MessageBoard::pathBeside(db)
    // A PostgreSQL connection string for the counter, the board and its post
    // limit shared by several servers; empty: they are kept in SQLite.
    std::string sharedStore;
    std::string ipdbFile; // import only
    bool importIfNeeded = false; // import only: skip when the database holds that data already
    std::vector<int64_t> deleteIds; // messages only
    std::string pidFile; // serve only; empty: none
    HttpOptions http;
    ServiceOptions service;
    SiteOptions site;
};

// Throws UsageError with a message for the user.
Options parseOptions(const std::vector<std::string>& args);

const char* helpText();

} // namespace zelvora::server
