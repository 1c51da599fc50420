// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include "ReservedCounter.h"
#include "SharedStore.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace zelvora::server {

// The feedback board's messages, in a SQLite file of their own beside the
// table, so that an import of new data leaves them alone. The file is in WAL
// mode and every message is on disk before add() returns. Safe to use from
// many threads, and from many processes on one file.
class MessageBoard : public Board
{
public:
    // The board's file beside the table's: data/zelvora.db has
    // data/zelvora-messages.db.
    static std::string pathBeside(const std::string& tablePath);

    // Opens the board, creating the file (readable by its owner only) when
    // `create` and it does not exist. Throws StoreError when the file
    // cannot be opened or is no board of ours.
    explicit MessageBoard(const std::string& path, bool create = true);
    ~MessageBoard();
    MessageBoard(const MessageBoard&) = delete;
    MessageBoard& operator=(const MessageBoard&) = delete;

    // A random secret made with the file, for signing the board's forms.
    const std::string& secret() const override { return m_secret; }

    int64_t add(const Message& message) override;
    int64_t count() override;
    std::vector<Message> newest(int64_t offset, int64_t limit) override;
    std::vector<Message> all() override;
    bool remove(int64_t id) override;
    // The highest id ever given, deleted or not; 0 for none.
    int64_t highestId();

private:
    sqlite3* m_db = nullptr;
    std::string m_secret;
    std::mutex m_mutex;
};

// The speed-test counter in the board's file (which an import of new data
// leaves alone): the highest value reserved, durably written before any of
// its block is given. Makes the file as MessageBoard does when it is missing.
// For one thread at a time: the counter's writer.
class CounterFile : public CounterStore
{
public:
    explicit CounterFile(std::string path);
    ~CounterFile() override;
    CounterFile(const CounterFile&) = delete;
    CounterFile& operator=(const CounterFile&) = delete;

    // The stored value of the board's file at `path`: 0 when it holds none,
    // nothing when there is no such file or it cannot be read.
    static std::optional<int64_t> read(const std::string& path);

    int64_t reserve(int64_t floor, int64_t count) override;
    bool giveBack(int64_t top, int64_t value) override;
    void reopen() override;
    const std::string& where() const override { return m_path; }

private:
    void open();

    const std::string m_path;
    sqlite3* m_db = nullptr;
};

} // namespace zelvora::server
