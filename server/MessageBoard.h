// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace zelvora::server {

struct Message
{
    int64_t id = 0; // never used again once deleted
    int64_t postedAt = 0; // Unix time
    std::string address; // of the client that posted it
    std::string name;
    std::string contact; // shown to moderators only
    std::string text;
};

// The feedback board's messages, in a SQLite file of their own beside the
// table, so that an import of new data leaves them alone. The file is in WAL
// mode and every message is on disk before add() returns. Safe to use from
// many threads, and from many processes on one file.
class MessageBoard
{
public:
    // The board's file beside the table's: data/zelvora.db has
    // data/zelvora-messages.db.
    static std::string pathBeside(const std::string& tablePath);

    // Opens the board, creating the file (readable by its owner only) when
    // `create` and it does not exist. Throws DatabaseError when the file
    // cannot be opened or is no board of ours.
    explicit MessageBoard(const std::string& path, bool create = true);
    ~MessageBoard();
    MessageBoard(const MessageBoard&) = delete;
    MessageBoard& operator=(const MessageBoard&) = delete;

    // A random secret made with the file, for signing the board's forms.
    const std::string& secret() const { return m_secret; }

    // Stores the message (its id and postedAt are given here); returns the id.
    int64_t add(const Message& message);
    int64_t count();
    // Up to `limit` messages, newest first, skipping the `offset` newest.
    std::vector<Message> newest(int64_t offset, int64_t limit);
    // Every message, oldest first.
    std::vector<Message> all();
    // False when there is no message with the id.
    bool remove(int64_t id);

private:
    sqlite3* m_db = nullptr;
    std::string m_secret;
    std::mutex m_mutex;
};

} // namespace zelvora::server
