// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace zelvora::server {

class AllocationTable;
class Database;
struct DataGeneration;
class QueryService;

// Which file a path named when it was opened: an import puts a new file in
// place of the old one, which stays open (and served) until we let go.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The table of a database and the open database, for what else it holds.
struct LoadedData
{
    std::shared_ptr<Database> database;
    std::shared_ptr<const AllocationTable> table;
    FileId file;
};

using LogLine = std::function<void(const std::string&)>;

// How often a database that another process holds locked (an import in
// progress, someone's sqlite3 session) is tried before giving up.
struct LockRetry
{
    int tries = 5;
    std::chrono::milliseconds pause {2000};
};

// Opens the database at `path` and maps the lookup index beside it, checked
// against the database; else reads the table from the database, checked
// against what its import wrote, and writes the index for the next start
// when it can. Throws with a message for the user (DatabaseLocked while
// another process holds it).
LoadedData loadData(const std::string& path, const LogLine& log = {});
// The table of an open database, as loadData() finds it.
std::shared_ptr<const AllocationTable> loadTable(Database& database, const LogLine& log);
// The same, trying again while the file is locked, each wait logged.
LoadedData loadData(const std::string& path, const LockRetry& retry, const LogLine& log);

// Resident memory of the process in MiB.
long residentMiB();

// Replaces the data a QueryService serves by what the database file holds
// now, loaded beside the old data while it keeps serving.
class DataReloader
{
public:
    enum class Outcome
    {
        Reloaded,
        Unchanged, // the file holds the data being served
        Failed // the old data is still served
    };

    // current: the file the service's data came from. recheck, when given,
    // is called at each reload, before the file is looked at: for what the
    // server keeps apart from the table (the speed-test counter) and an
    // administrator may have put right before asking for the reload.
    DataReloader(QueryService& service, std::string path, FileId current, LogLine log,
                 std::function<void()> recheck = {}, LockRetry retry = {});
    // Waits for a reload in progress.
    ~DataReloader();
    DataReloader(const DataReloader&) = delete;
    DataReloader& operator=(const DataReloader&) = delete;

    // Starts a reload in the background. One asked for while another runs
    // is done once that one is over, so the last file put in place is the
    // one served.
    void request();
    // Waits until no reload is running or asked for.
    void waitIdle();

    // Reloads on the calling thread.
    Outcome reload();

private:
    void run();
    void reportFreed();
    Outcome reloadOnce(const std::string& oldDate, int64_t oldVersion);
    // False when the reloader is stopping.
    bool pause(std::chrono::milliseconds duration);

    QueryService& m_service;
    const std::string m_path;
    FileId m_file;
    LogLine m_log;
    std::function<void()> m_recheck;
    const LockRetry m_retry;
    std::weak_ptr<const DataGeneration> m_retired; // the data the last reload replaced
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_stopWake;
    bool m_running = false;
    bool m_pending = false;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace zelvora::server
