// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#pragma once

#include "Locator.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zelvora::lookup {

// What zelvora-lookup takes from the process, so that tests can hand it a
// table of their own and pipes.
struct ProgramEnvironment
{
    std::function<std::unique_ptr<server::Locator>(const std::string& path,
                                                   const server::Locator::OpenOptions& options)>
        openTable;
    int input = 0;
    int output = 1;
    int errors = 2;
    std::string dataVariable; // $ZELVORA_DATA; empty when not set
    std::string installedData; // the data file an install of the program has beside it; empty when none
    std::string version; // the program's
};

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitNotFound = 1; // an operand was no address, in no range, or an unreadable file
constexpr int kExitFailure = 2; // bad usage, no usable data file, output not written

// zelvora-lookup's command line, without the program name.
int runLookup(const std::vector<std::string>& args, const ProgramEnvironment& environment);

} // namespace zelvora::lookup
