// Zelvora2007 query server
// SPDX-License-Identifier: MIT

#include "DataReloader.h"

#include "AllocationTable.h"
#include "Database.h"
#include "QueryService.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <sys/stat.h>

namespace zelvora::server {
namespace {

using Clock = std::chrono::steady_clock;

std::string seconds(Clock::time_point start, int decimals)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals,
                  std::chrono::duration<double>(Clock::now() - start).count());
    return buffer;
}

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
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib / 1024;
        }
    }
    return 0;
}

LoadedData loadData(const std::string& path)
{
    LoadedData data;
    // Before opening: should the file be replaced in between, the next
    // reload sees another file and looks again.
    data.file = fileIdOf(path);
    data.database = std::make_shared<Database>(path);
    data.table = std::make_shared<const AllocationTable>(data.database->load());
    return data;
}

DataReloader::DataReloader(QueryService& service, std::string path, FileId current, LogLine log)
    : m_service(service)
    , m_path(std::move(path))
    , m_file(current)
    , m_log(std::move(log))
{
}

DataReloader::~DataReloader()
{
    m_stopping = true;
    {
        std::lock_guard lock(m_mutex);
        m_pending = false;
        if (m_running)
            m_log("waiting for the reload in progress");
    }
    if (m_thread.joinable())
        m_thread.join();
}

void DataReloader::request()
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_service.setReloadState(ReloadState::Loading);
    if (m_running) {
        if (!m_pending)
            m_log("a reload is in progress; " + m_path + " is read again when it is over");
        m_pending = true;
        return;
    }
    if (m_thread.joinable())
        m_thread.join(); // done: it cleared m_running as its last step
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void DataReloader::waitIdle()
{
    std::unique_lock lock(m_mutex);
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
    while (!m_retired.expired() && !m_stopping && Clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!m_retired.expired())
        return;
    malloc_trim(0);
    m_log("the old data is freed, " + std::to_string(residentMiB()) + " MiB resident");
}

DataReloader::Outcome DataReloader::reload()
{
    const auto start = Clock::now();
    std::weak_ptr<const DataGeneration> old = m_service.generation();
    const int64_t oldVersion = old.lock()->table->dataVersion();
    const std::string oldDate = dataDate(oldVersion);
    try {
        const FileId file = fileIdOf(m_path);
        auto database = std::make_shared<Database>(m_path);
        const int64_t version = database->dataVersion();
        const auto counter = database->writable() ? database : nullptr;
        if (version == oldVersion) {
            if (file == m_file) {
                m_log("reload: " + m_path + " holds the data of " + oldDate + " (version "
                      + std::to_string(version) + ") already served; nothing to do");
                return Outcome::Unchanged;
            }
            // Imported again: the same data, but speed tests must be counted
            // in the new file, which the old one's count moves to.
            m_service.replaceCounter(counter);
            m_file = file;
            m_log("reload: " + m_path + " was replaced by a file of the same data (" + oldDate + ")"
                  + (m_service.countsInDatabase() ? "; speed tests are counted in the new file" : ""));
            return Outcome::Unchanged;
        }
        m_log("reloading " + m_path + " (data of " + dataDate(version) + "); the data of " + oldDate
              + " is served meanwhile");
        auto table = std::make_shared<const AllocationTable>(database->load());
        if (!counter && m_service.countsInDatabase())
            m_log("warning: " + m_path + " is read-only; speed tests will not be counted");
        m_service.replaceCounter(counter);
        m_service.replaceTable(table);
        m_file = file;
        m_log("reloaded " + std::to_string(table->rowCount()) + " ranges (data of "
              + dataDate(table->dataVersion()) + ") in " + seconds(start, 2) + " s, "
              + std::to_string(residentMiB()) + " MiB resident");
    } catch (const std::exception& e) {
        m_log("reload failed; still serving the data of " + oldDate + ": " + e.what());
        return Outcome::Failed;
    }

    m_retired = old;
    return Outcome::Reloaded;
}

} // namespace zelvora::server
