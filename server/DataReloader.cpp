// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "DataReloader.h"

#include "AllocationTable.h"
#include "DataVersion.h"
#include "Database.h"
#include "QueryService.h"
#include "TableIndex.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <sys/stat.h>

namespace zelvora::server {
namespace {

using Clock = std::chrono::steady_clock;

// Formats the time elapsed since start with the given number of decimals: 1.2345 s with 2 decimals
// gives "1.23".
std::string seconds(Clock::time_point start, int decimals)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals,
                  std::chrono::duration<double>(Clock::now() - start).count());
    return buffer;
}

// Uses %g on the seconds, so 2000 ms gives "2" and 1500 ms gives "1.5".
std::string seconds(std::chrono::milliseconds duration)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", double(duration.count()) / 1000);
    return buffer;
}

// Identifies the file by device and inode; any stat failure is reported as a missing database.
FileId fileIdOf(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw std::runtime_error("the database " + path + " does not exist");
    return {st.st_dev, st.st_ino};
}

} // namespace

long residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Reads whitespace-separated tokens until "VmRSS:" and takes the next number, in kB, divided
    // by 1024: 153600 kB gives 150. Gives 0 when the file can't be read or has no such line.
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib / 1024;
        }
    }
    return 0;
}

std::shared_ptr<const AllocationTable> loadTable(Database& database, const LogLine& log)
{
    const auto say = [&](const std::string& line) {
        if (log)
            log(line);
    };
    const std::string& path = database.path();
    std::string why;
    // The mapped index is tried first. When opening it fails, why holds the reason; an IndexError
    // while building the table over it replaces that reason, and both cases fall through to
    // loading the database.
    if (auto index = openTableIndex(database, IndexFile::Check::Content, why)) {
        try {
            auto table = std::make_shared<const AllocationTable>(index);
            // size() >> 20 rounds down to whole MiB: 3,500,000 bytes shows as 3.
            say("mapped " + indexPathFor(path) + " (" + std::to_string(index->size() >> 20) + " MiB)");
            return table;
        } catch (const IndexError& e) {
            why = e.what();
        }
    }
    say(why + "; loading the database instead");
    TableData data = database.load();
    if (!database.checksummed())
        say("note: " + path
            + " was written by an import without a checksum; its row counts were checked, not each row");
    const std::optional<int64_t> checksum = database.storedChecksum();
    // Without a stored checksum the identity uses 0, and no index file is written below, since
    // that needs both a checksum and checksummed().
    const IndexIdentity identity {data.dataVersion, checksum.value_or(0)};
    IndexFileWriter writer;
    AllocationTable::write(std::move(data), {}, writer);
    std::shared_ptr<const IndexFile> index;
    if (checksum && database.checksummed()) {
        try {
            index = writeTableIndex(writer, identity, path);
            say("wrote " + indexPathFor(path) + " for the next start");
        } catch (const std::exception& e) {
            say(std::string(e.what()) + "; the next start loads the database again");
        }
    }
    // When no file was written, or writing it threw, the table is served from the index built in
    // memory, so the failure costs only the next start its shortcut.
    return std::make_shared<const AllocationTable>(index ? index : writer.inMemory(identity));
}

LoadedData loadData(const std::string& path, const LogLine& log)
{
    LoadedData data;
    // Before opening: should the file be replaced in between, the next
    // reload sees another file and looks again.
    data.file = fileIdOf(path);
    data.database = std::make_shared<Database>(path);
    data.table = loadTable(*data.database, log);
    return data;
}

LoadedData loadData(const std::string& path, const LockRetry& retry, const LogLine& log)
{
    // Only DatabaseLocked is retried, and any other exception goes straight to the caller. With 5
    // tries, failures 1 to 4 are logged and waited out, and the fifth is rethrown saying "tried 5
    // times".
    for (int attempt = 1;; ++attempt) {
        try {
            return loadData(path, log);
        } catch (const DatabaseLocked& e) {
            if (attempt >= retry.tries)
                throw DatabaseLocked(std::string(e.what()) + "; tried " + std::to_string(attempt)
                                     + " times, giving up");
            log(std::string(e.what()) + "; trying again in " + seconds(retry.pause) + " s (try "
                + std::to_string(attempt + 1) + " of " + std::to_string(retry.tries) + ")");
            std::this_thread::sleep_for(retry.pause);
        }
    }
}

DataReloader::DataReloader(QueryService& service, std::string path, FileId current, LogLine log,
                           std::function<void()> recheck, LockRetry retry)
    : m_service(service)
    , m_path(std::move(path))
    , m_file(current)
    , m_log(std::move(log))
    , m_recheck(std::move(recheck))
    , m_retry(retry)
{
}

DataReloader::~DataReloader()
{
    {
        std::lock_guard lock(m_mutex);
        // Clearing m_pending makes run() stop after the reload in progress instead of starting a
        // queued one. The notify below wakes a pause() so lock retries end early.
        m_stopping = true;
        m_pending = false;
        if (m_running)
            m_log("waiting for the reload in progress");
    }
    m_stopWake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void DataReloader::request()
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    // The state shows Loading even when the request is only queued, and run() keeps it there while
    // another reload is pending.
    m_service.setReloadState(ReloadState::Loading);
    if (m_running) {
        if (!m_pending)
            m_log("a reload is in progress; " + m_path + " is read again when it is over");
        m_pending = true;
        return;
    }
    // The finished thread must be joined before a new one is assigned, since assigning to a
    // joinable std::thread calls std::terminate.
    if (m_thread.joinable())
        m_thread.join(); // done: it cleared m_running as its last step
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void DataReloader::waitIdle()
{
    std::unique_lock lock(m_mutex);
    // m_running is cleared only once no reload is pending, so this also waits out queued reloads.
    m_idle.wait(lock, [this] { return !m_running; });
}

void DataReloader::run()
{
    for (;;) {
        const Outcome outcome = reload();
        {
            std::lock_guard lock(m_mutex);
            if (!m_pending)
                m_service.setReloadState(outcome == Outcome::Reloaded        ? ReloadState::Loaded
                                             : outcome == Outcome::Unchanged ? ReloadState::Unchanged
                                                                             : ReloadState::Failed);
        }
        // Runs outside the lock, since it can sleep for up to 60 seconds.
        if (outcome == Outcome::Reloaded)
            reportFreed();
        std::lock_guard lock(m_mutex);
        if (!m_pending || m_stopping) {
            m_running = false;
            m_pending = false;
            m_idle.notify_all();
            return;
        }
        m_pending = false;
    }
}

void DataReloader::reportFreed()
{
    // The old data goes with the last request that holds it; give its
    // memory back to the system and say so.
    const auto start = Clock::now();
    // Polls every 20 ms until the last holder of the old generation lets go, the reloader stops,
    // or 60 s pass. If the old data is still held after that, nothing is trimmed or logged.
    while (!m_retired.expired() && !m_stopping && Clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!m_retired.expired())
        return;
    malloc_trim(0);
    m_log("the old data is freed, " + std::to_string(residentMiB()) + " MiB resident");
}

bool DataReloader::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    // wait_for with a predicate returns true only when m_stopping was set, so this gives false on
    // stop and true after the full duration.
    return !m_stopWake.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

DataReloader::Outcome DataReloader::reload()
{
    if (m_recheck)
        m_recheck();
    const int64_t oldVersion = m_service.generation()->table->dataVersion();
    const std::string oldDate = dataDate(oldVersion);
    for (int attempt = 1;; ++attempt) {
        try {
            return reloadOnce(oldDate, oldVersion);
        } catch (const DatabaseLocked&) {
            // An import renames its file into place and never holds the
            // path locked for long; whoever does will likely let go soon.
            if (attempt >= m_retry.tries) {
                m_log("reload failed; still serving the data of " + oldDate + ": " + m_path
                      + " is locked by another process, " + std::to_string(attempt)
                      + " tries; send SIGHUP to try again once it is free");
                return Outcome::Failed;
            }
            m_log("reload: " + m_path + " is locked by another process; the reload is tried again in "
                  + seconds(m_retry.pause) + " s (try " + std::to_string(attempt + 1) + " of "
                  + std::to_string(m_retry.tries) + ")");
            if (!pause(m_retry.pause))
                return Outcome::Failed;
        } catch (const std::exception& e) {
            m_log("reload failed; still serving the data of " + oldDate + ": " + e.what());
            return Outcome::Failed;
        }
    }
}

DataReloader::Outcome DataReloader::reloadOnce(const std::string& oldDate, int64_t oldVersion)
{
    const auto start = Clock::now();
    // Taken before the replacement, so reportFreed can tell when the last request using the old
    // generation has ended.
    std::weak_ptr<const DataGeneration> old = m_service.generation();
    const FileId file = fileIdOf(m_path);
    auto database = std::make_shared<Database>(m_path);
    const int64_t version = database->dataVersion();
    // The same data version means nothing is loaded. m_file is still updated when the path now
    // names another file, so the next comparison uses the new file.
    if (version == oldVersion) {
        if (file == m_file) {
            m_log("reload: " + m_path + " holds the data of " + oldDate + " (version "
                  + std::to_string(version) + ") already served; nothing to do");
        } else {
            m_file = file;
            m_log("reload: " + m_path + " was replaced by a file of the same data (" + oldDate
                  + "); nothing to do");
        }
        return Outcome::Unchanged;
    }
    m_log("reloading " + m_path + " (data of " + dataDate(version) + "); the data of " + oldDate
          + " is served meanwhile");
    auto table = loadTable(*database, m_log);
    m_service.replaceTable(table);
    // m_file changes only after replaceTable, so a load that throws keeps both the old file id and
    // the old data.
    m_file = file;
    m_log("reloaded " + std::to_string(table->rowCount()) + " ranges (data of "
          + dataDate(table->dataVersion()) + ") in " + seconds(start, 2) + " s, "
          + std::to_string(residentMiB()) + " MiB resident");
    m_retired = old;
    return Outcome::Reloaded;
}

} // namespace zelvora::server
