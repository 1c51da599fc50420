// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#include "TableIndex.h"

#include "Database.h"

#include <sys/stat.h>

namespace zelvora::server {

std::string indexPathFor(const std::string& dbPath)
{
    return dbPath + ".index";
}

std::shared_ptr<const IndexFile> openTableIndex(Database& database, IndexFile::Check check, std::string& why)
{
    const std::string path = indexPathFor(database.path());
    struct stat st;
    // A missing file is reported as such before the database's checksum is asked for.
    if (::stat(path.c_str(), &st) != 0) {
        why = "no lookup index " + path;
        return nullptr;
    }
    const std::optional<int64_t> checksum = database.storedChecksum();
    if (!checksum) {
        why = database.path() + " has no checksum to tell its lookup index by";
        return nullptr;
    }
    std::shared_ptr<const IndexFile> index;
    // Only IndexError becomes a null result with a reason; any other exception propagates.
    try {
        index = IndexFile::map(path, check);
    } catch (const IndexError& e) {
        why = e.what();
        return nullptr;
    }
    // A readable index is still refused unless both its checksum and its data version match the
    // open database.
    if (index->identity().tableChecksum != *checksum
        || index->identity().dataVersion != database.dataVersion()) {
        why = path + " was made from other data than " + database.path();
        return nullptr;
    }
    return index;
}

} // namespace zelvora::server
