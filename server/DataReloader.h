// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#pragma once

#include <atomic>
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

// The table of a database and the open database, for its counter.
struct LoadedData
{
    std::shared_ptr<Database> database;
    std::shared_ptr<const AllocationTable> table;
    FileId file;
};

using LogLine = std::function<void(const std::string&)>;

// Opens the database at `path` and reads its table into memory. Throws with
// a message for the user.
LoadedData loadData(const std::string& path);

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

    // current: the file the service's data and counter came from.
    DataReloader(QueryService& service, std::string path, FileId current, LogLine log);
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

    QueryService& m_service;
    const std::string m_path;
    FileId m_file;
    LogLine m_log;
    std::weak_ptr<const DataGeneration> m_retired; // the data the last reload replaced
    std::mutex m_mutex;
    std::condition_variable m_idle;
    bool m_running = false;
    bool m_pending = false;
    std::atomic<bool> m_stopping = false;
    std::thread m_thread;
};

} // namespace zelvora::server
