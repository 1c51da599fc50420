// Zelvora2007 - address data
// SPDX-License-Identifier: MIT

#pragma once

#include "IndexFile.h"

#include <memory>
#include <string>

namespace zelvora::server {

class Database;

// The lookup index an import writes beside the table's database: the same
// path with ".index" added. It belongs to the database it was made from: it
// names that database's data version and checksum, and an index that names
// others is not used.
std::string indexPathFor(const std::string& dbPath);

// Writes the index of a table beside its database through a new file that
// replaces the old one only when complete, and maps it. Throws with a
// message for the user.
std::shared_ptr<const IndexFile> writeTableIndex(const IndexFileWriter& writer, const IndexIdentity& identity,
                                                 const std::string& dbPath);

// The index beside the open database, when it is there, readable and made
// from that database; else null, and `why` says why not.
std::shared_ptr<const IndexFile> openTableIndex(Database& database, IndexFile::Check check, std::string& why);

} // namespace zelvora::server
