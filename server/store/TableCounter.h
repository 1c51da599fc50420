// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "Importer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zelvora::server {

// The speed-test count in the table's database file, where servers counted
// before the count moved beside the board (CounterFile). Every import still
// carries it over, so that such a server given the new file repeats no
// value, and a server reads it at start to give none up to it again.

// Empty when the file is no database of ours.
std::optional<int64_t> readTableCount(const std::string& dbPath);
// The count of a database this server loads; throws DatabaseError.
int64_t tableSpeedTestCount(const std::string& dbPath);

// Puts the complete database `fresh` in place of the one at `path` by
// calling `rename`, holding the old one's write lock meanwhile so that no
// older server is counting in it, and carrying its latest count over, raised
// to `floor`. Returns the count written (at least `floor`).
int64_t replaceKeepingCount(const std::string& fresh, const std::string& path,
                            const std::function<void()>& rename, int64_t floor = 0);

struct TableImport : ImportSummary
{
    // Written into the new file: the highest of the one it replaced and the
    // counter beside it (MessageBoard::pathBeside).
    int64_t speedTestCount = 0;
};

// An import as the server makes it: importIpdb with the count carried over.
TableImport importTable(const std::string& ipdbPath, const std::string& dbPath,
                        const std::function<void(const std::string&)>& progress);

} // namespace zelvora::server
