// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include "HttpServer.h"
#include "QueryService.h"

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
        Help,
        Version
    };
    Command command = Command::Serve;
    std::string db = "data/zelvora.db";
    std::string ipdbFile; // import only
    HttpOptions http;
    ServiceOptions service;
};

// Throws UsageError with a message for the user.
Options parseOptions(const std::vector<std::string>& args);

const char* helpText();

} // namespace zelvora::server
