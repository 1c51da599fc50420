// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "Stores.h"

#include "Log.h"
#include "MessageBoard.h"
#include "PgStore.h"
#include "ReservedCounter.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <vector>

namespace zelvora::server {
namespace {

// The shared store, seeded on its first use with this server's counter and
// board so that moving from one server to several loses neither.
std::unique_ptr<PgStore> openSharedStore(const StoreOptions& options, int64_t tableCount,
                                         const std::string& boardPath)
{
    // The seed's counter is the higher of tableCount and the count in the counter file beside the
    // board, and a missing or unreadable counter file counts as 0. For example, tableCount 500 and
    // a file holding 720 give 720.
    PgStore::Seed seed;
    seed.speedTestCount = std::max(tableCount, CounterFile::read(boardPath).value_or(0));
    std::shared_ptr<MessageBoard> oldBoard;
    struct stat st;
    // The old board is opened only when its file exists. It is read through these callbacks, which
    // hold the shared_ptr and so keep the board open for as long as the seed's functions live.
    if (::stat(boardPath.c_str(), &st) == 0) {
        oldBoard = std::make_shared<MessageBoard>(boardPath, false);
        seed.messages = [oldBoard] { return oldBoard->all(); };
        seed.highestId = [oldBoard] { return oldBoard->highestId(); };
    } else {
        // Without a board file there is nothing to copy, and highestId is left unset.
        seed.messages = [] { return std::vector<Message>(); };
    }
    auto store = std::make_unique<PgStore>(options.sharedStore, options.postsPerMinute, seed);
    say("shared store " + store->where() + ": " + std::to_string(store->count()) + " message(s)");
    // Logged only when this start wrote the counter, and the log names options.db as its source.
    if (store->seededCounter())
        say("shared store: speed-test counter started at " + std::to_string(*seed.speedTestCount) + " from "
            + options.db);
    if (store->seededMessages() > 0)
        say("shared store: copied " + std::to_string(store->seededMessages()) + " message(s) from "
            + boardPath);
    return store;
}

// The board and the counter fail apart. A board that will not open leaves sqliteBoard and board
// null and is only logged, while the counter still opens beside where the board would be.
// postLimit stays null here, so posts are counted in this process.
void openSqlite(Stores& stores, const std::string& boardPath, int64_t tableCount)
{
    try {
        stores.sqliteBoard = std::make_unique<MessageBoard>(boardPath);
        say("message board " + boardPath + ": " + std::to_string(stores.sqliteBoard->count())
            + " message(s)");
    } catch (const std::exception& e) {
        say(std::string("warning: the message board is closed: ") + e.what());
    }
    // Beside the board, not in the table's file, which every import replaces.
    stores.sqliteCounter
        = std::make_unique<ReservedCounter>(std::make_unique<CounterFile>(boardPath), tableCount, say);
    // Waits at most three seconds. If the counter is not ready by then, nothing is logged and
    // opening goes on.
    if (stores.sqliteCounter->waitReady(std::chrono::seconds(3)))
        say("speed-test counter " + boardPath + ": next value "
            + std::to_string(stores.sqliteCounter->nextValue()));
    stores.board = stores.sqliteBoard.get();
    stores.counter = stores.sqliteCounter.get();
    // counterFile is set only on this SQLite path; the shared store leaves it null.
    stores.counterFile = stores.sqliteCounter.get();
}

} // namespace

Stores::Stores() = default;
Stores::Stores(Stores&&) noexcept = default;
Stores& Stores::operator=(Stores&&) noexcept = default;
Stores::~Stores() = default;

std::string messagesPath(const StoreOptions& options)
{
    return options.messagesDb.empty() ? MessageBoard::pathBeside(options.db) : options.messagesDb;
}

// Moderate opens the board only, with no seed, counter or post limit. Its SQLite board is opened
// outside any try, so a board that cannot be opened throws to the caller.
Stores openStores(const StoreOptions& options, StoreUse use, int64_t tableCount)
{
    Stores stores;
    const std::string boardPath = messagesPath(options);
    if (use == StoreUse::Moderate) {
        if (!options.sharedStore.empty()) {
            stores.shared = std::make_unique<PgStore>(options.sharedStore, options.postsPerMinute);
            stores.board = stores.shared.get();
        } else {
            stores.sqliteBoard = std::make_unique<MessageBoard>(boardPath, false);
            stores.board = stores.sqliteBoard.get();
        }
        return stores;
    }
    if (options.sharedStore.empty()) {
        openSqlite(stores, boardPath, tableCount);
        return stores;
    }
    // Serve with a shared store takes the board, the post limit and the counter all from the one
    // PgStore, and counterFile stays null.
    stores.shared = openSharedStore(options, tableCount, boardPath);
    stores.board = stores.shared.get();
    stores.postLimit = stores.shared.get();
    stores.counter = stores.shared.get();
    return stores;
}

} // namespace zelvora::server
