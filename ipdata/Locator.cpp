// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "Locator.h"

#include "Database.h"
#include "Importer.h"
#include "Ipdb.h"
#include "RangeTable.h"
#include "TableIndex.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelvora::server {
namespace {

// The 16 bytes a SQLite database file starts with, its closing NUL included, so the whole array is
// compared with the file's first 16 bytes.
constexpr char kSqliteMagic[16]
    = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

} // namespace

std::unique_ptr<Locator> Locator::open(const std::string& path, const OpenOptions& options)
{
    // Zero-filled, so a file shorter than 16 bytes leaves zeros after what was read rather than
    // stale stack bytes.
    char magic[sizeof kSqliteMagic] = {};
    {
        // The block closes this handle before the chosen reader opens the path again.
        const auto f = openDataFile(path);
        const size_t got = std::fread(magic, 1, sizeof magic, f.get());
        // A short read fails only when the stream reports an error; a file that simply ends early
        // goes on to be told apart by what was read.
        if (got < sizeof magic && std::ferror(f.get()))
            throw IpdbError("cannot read " + path + ": " + std::strerror(errno));
    }
    if (IndexFile::hasMagic(std::string_view(magic, sizeof magic)))
        return std::make_unique<RangeTable>(IndexFile::map(path, options.check));
    if (std::memcmp(magic, kSqliteMagic, sizeof magic) == 0) {
        Database database(path);
        std::string why;
        // Either step can fail: openTableIndex explains why in `why`, and a RangeTable that
        // refuses the index throws IndexError, whose text takes its place; both fall back to
        // loading the whole database.
        if (auto index = openTableIndex(database, options.check, why)) {
            try {
                return std::make_unique<RangeTable>(std::move(index));
            } catch (const IndexError& e) {
                why = e.what();
            }
        }
        if (options.note)
            options.note(why + "; reading the database instead");
        return std::make_unique<RangeTable>(database.load());
    }
    // Any other file is taken as ipdb, whose parser throws IpdbError when the bytes do not fit.
    return std::make_unique<RangeTable>(composeTable(readIpdbFile(path)));
}

} // namespace zelvora::server
