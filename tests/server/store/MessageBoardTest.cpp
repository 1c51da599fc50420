// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

// The board's failures reach its callers as the store's error: the pages
// answer 503 for a StoreError, and an error of SQLite's own that got past
// the board would take the server down instead.

#include "MessageBoard.h"

#include "Sqlite.h"
#include "StoreError.h"
#include "TestDir.h"

#include <gtest/gtest.h>

using namespace zelvora::server;

namespace {

TEST(MessageBoardErrors, AFileThatIsNoBoardIsAStoreError)
{
    test::TestDir dir;
    const std::string text = "not a database at all, only some text that is long enough\n";
    test::writeFile(dir.file("text.db"), std::vector<unsigned char>(text.begin(), text.end()));
    {
        sqlite::Connection other(dir.file("other.db"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite::exec(other.get(), "CREATE TABLE t (x)");
    }
    const struct
    {
        std::string path;
        bool create;
        const char* says;
    } cases[] = {
        {dir.file("missing.db"), false, "there is no message board"},
        {dir.file("text.db"), true, "is not a zelvora-server message board"},
        {dir.file("other.db"), true, "it holds other tables"},
    };
    for (const auto& c : cases) {
        try {
            MessageBoard board(c.path, c.create);
            ADD_FAILURE() << c.path << " was opened";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(MessageBoardErrors, ABoardWhoseFileGoesBadFailsWithAStoreError)
{
    test::TestDir dir;
    MessageBoard board(dir.file("m.db"));
    // Another program drops the table under the open board.
    {
        sqlite::Connection other(dir.file("m.db"), SQLITE_OPEN_READWRITE);
        sqlite::exec(other.get(), "DROP TABLE message");
    }
    EXPECT_THROW(board.count(), StoreError);
    EXPECT_THROW(board.newest(0, 20), StoreError);
    EXPECT_THROW(board.add(Message {0, 1, "192.0.2.1", "n", "", "t"}), StoreError);
    EXPECT_THROW(board.remove(1), StoreError);
}

} // namespace
