// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "SharedStore.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zelvora::server {

class MessageBoard;
class PgStore;
class ReservedCounter;

struct StoreOptions
{
    std::string db; // the table's database, beside which one server keeps its board
    std::string messagesDb; // empty: MessageBoard::pathBeside(db)
    // A PostgreSQL connection string for the counter, the board and its post
    // limit shared by several servers; empty: they are kept in SQLite.
    std::string sharedStore;
    unsigned postsPerMinute = 3; // from one client address, in the shared store
};

// What the server writes, wherever it is kept: in SQLite beside the table
// (one server) or in PostgreSQL (copies behind a load balancer).
struct Stores
{
    Stores();
    Stores(Stores&&) noexcept;
    Stores& operator=(Stores&&) noexcept;
    ~Stores();

    // Null where it is not kept: the board of a server whose board file
    // cannot be opened, the counter of a moderator.
    Board* board = nullptr;
    // Null: posts are counted in this process.
    PostLimit* postLimit = nullptr;
    SpeedTestCounter* counter = nullptr;
    // Has the counter look at its file again after the table was reloaded;
    // null when it has none.
    ReservedCounter* counterFile = nullptr;

    std::unique_ptr<MessageBoard> sqliteBoard;
    std::unique_ptr<ReservedCounter> sqliteCounter;
    std::unique_ptr<PgStore> shared;
};

enum class StoreUse
{
    // The board, the counter and the post limit, each logged as it opens. The
    // shared store is seeded on its first use with this server's counter
    // (and tableCount, what servers before the counter moved out of the
    // table's file counted there) and board, so that moving from one server
    // to several loses neither. A board that cannot be opened is closed
    // with a warning; the server answers 503 for it.
    Serve,
    // The board alone, which must be there: throws when it is not.
    Moderate,
};

// The one place that chooses between the stores.
Stores openStores(const StoreOptions& options, StoreUse use, int64_t tableCount = 0);

// Where one server keeps its board and counter.
std::string messagesPath(const StoreOptions& options);

} // namespace zelvora::server
