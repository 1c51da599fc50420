// Zelvora2007 - query server
// SPDX-License-Identifier: MIT

#include "AllocationTable.h"
#include "DataReloader.h"
#include "DataVersion.h"
#include "Database.h"
#include "HttpServer.h"
#include "Importer.h"
#include "Log.h"
#include "Options.h"
#include "ReservedCounter.h"
#include "Routes.h"
#include "Stores.h"
#include "TableCounter.h"
#include "TableIndex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelvora::server;

namespace {

// How long runServer lets requests in progress finish after SIGINT or SIGTERM before the server
// closes every connection.
constexpr auto kShutdownGrace = std::chrono::seconds(20);

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string fixed(double value, int decimals)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// A database imported before the lookup index came, or whose index was
// lost, gets one now rather than at the server's next start.
void writeMissingIndex(const std::string& db)
{
    // An index that does not pass the layout check is rebuilt from the table, with each progress
    // line passed to say.
    Database database(db);
    std::string why;
    if (!openTableIndex(database, IndexFile::Check::Layout, why))
        loadTable(database, [](const std::string& line) { say(line); });
}

int runImport(const Options& options)
{
    if (options.importIfNeeded) {
        // A database with no data version read yields an empty optional, which equals no build and
        // is greater than none, so the import runs.
        const int64_t build = readIpdbBuild(options.ipdbFile);
        const auto current = Database::readCurrentDataVersion(options.db);
        if (current == build) {
            say(options.db + " holds the data of " + dataDate(build) + " already");
            writeMissingIndex(options.db);
            return 0;
        }
        // Data updated since the file was installed is not taken back at
        // the next start.
        if (current > build) {
            say(options.db + " holds newer data (of " + dataDate(*current) + ") than " + options.ipdbFile
                + " (of " + dataDate(build) + "); keeping it");
            writeMissingIndex(options.db);
            return 0;
        }
    }
    // Reached without a version check when importIfNeeded is not set.
    const auto start = std::chrono::steady_clock::now();
    const TableImport summary
        = importTable(options.ipdbFile, options.db, [](const std::string& step) { say(step); });
    say("imported " + std::to_string(summary.rows) + " IPv4 and " + std::to_string(summary.rows6)
        + " IPv6 ranges (data of " + dataDate(summary.dataVersion) + ") into " + options.db + " in "
        + fixed(secondsSince(start), 1) + " s");
    return 0;
}

StoreOptions storeOptions(const Options& options)
{
    StoreOptions store;
    store.db = options.db;
    store.messagesDb = options.messagesDb;
    store.sharedStore = options.sharedStore;
    store.postsPerMinute = options.site.postsPerMinute;
    return store;
}

// One field of a listed message, kept on its line.
std::string listed(std::string_view text)
{
    // Backslash, newline, tab and other control bytes are escaped, so each message stays on one
    // line of tab-separated fields; a byte 0x01 becomes \x01.
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            out += "\\x" + std::string(1, "0123456789ABCDEF"[(c >> 4) & 15]) + "0123456789ABCDEF"[c & 15];
        else
            out += c;
    }
    return out;
}

// With ids to delete, only deletes and exits with 1 when any id was not found; without ids, lists
// every message to standard output.
int runMessages(const Options& options)
{
    const Stores stores = openStores(storeOptions(options), StoreUse::Moderate);
    Board& board = *stores.board;
    if (!options.deleteIds.empty()) {
        int missing = 0;
        for (int64_t id : options.deleteIds) {
            if (board.remove(id)) {
                say("deleted message " + std::to_string(id));
            } else {
                say("there is no message " + std::to_string(id));
                ++missing;
            }
        }
        return missing ? 1 : 0;
    }
    for (const Message& m : board.all()) {
        const time_t t = time_t(m.postedAt);
        std::tm tm {};
        // Stays "?" when the posting time cannot be turned into a calendar date.
        char posted[32] = "?";
        if (gmtime_r(&t, &tm))
            std::strftime(posted, sizeof posted, "%Y-%m-%dT%H:%M:%SZ", &tm);
        const std::string line = std::to_string(m.id) + '\t' + posted + '\t' + listed(m.address) + '\t'
            + listed(m.name) + '\t' + listed(m.contact) + '\t' + listed(m.text) + '\n';
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}

// The server's process id in a file while it listens, for whoever signals
// it (scripts/update-data.sh); written whole or not at all.
class PidFile
{
public:
    // Written to a ".part" file and renamed into place, so a reader of the path never finds a
    // partial pid.
    explicit PidFile(std::string path)
        : m_path(std::move(path))
    {
        if (m_path.empty())
            return;
        const std::string part = m_path + ".part";
        std::FILE* file = std::fopen(part.c_str(), "w");
        bool written = file && std::fprintf(file, "%ld\n", long(::getpid())) > 0;
        // fclose is checked too, because an error in a buffered write may only show when the file
        // is closed.
        written = file && std::fclose(file) == 0 && written;
        if (!written || std::rename(part.c_str(), m_path.c_str()) != 0) {
            say("warning: cannot write the pid file " + m_path + ": " + std::strerror(errno));
            std::remove(part.c_str());
            // Cleared so the destructor does not remove a file this object never wrote.
            m_path.clear();
        }
    }
    ~PidFile()
    {
        // Removed on destruction, which in runServer comes after the server has stopped.
        if (!m_path.empty())
            std::remove(m_path.c_str());
    }
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

private:
    std::string m_path;
};

int runServer(const Options& options)
{
    struct stat st;
    // Checked first so a missing database is reported without creating anything.
    if (::stat(options.db.c_str(), &st) != 0) {
        say("the database " + options.db
            + " does not exist; create it with: zelvora-server import FILE.ipdb --db " + options.db);
        return 1;
    }

    // Signals are taken by sigwait() below; the server's threads inherit the mask.
    sigset_t signals;
    // Blocked before any thread starts, so every server thread inherits the mask and sigwait in
    // this thread receives these signals.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Ignored so a write to a closed socket fails with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const auto start = std::chrono::steady_clock::now();
    say("loading " + options.db);
    LoadedData data = loadData(options.db, LockRetry(), say);
    say("loaded " + std::to_string(data.table->rowCount()) + " ranges (data of "
        + dataDate(data.table->dataVersion()) + ") in " + fixed(secondsSince(start), 2) + " s, "
        + std::to_string(residentMiB()) + " MiB resident");

    // Refuse a bad listen address before anything is made on disk.
    parseListenAddress(options.http.listen);
    // What servers before the counter moved out of the table's file counted
    // there: no value up to it is given again.
    const int64_t tableCount = tableSpeedTestCount(data.database->path());
    const Stores stores = openStores(storeOptions(options), StoreUse::Serve, tableCount);
    Routes routes(data.table, stores.counter, options.service, stores.board, stores.postLimit, options.site);
    const FileId servedFile = data.file;
    // Only what the routes and the reloader took is kept from here on.
    data = {}; // the service holds what it needs; a reload frees the rest
    HttpOptions http = options.http;
    // A reverse proxy carries many clients' connections.
    http.unlimitedAddresses = options.service.trustedProxies;
    // Declared after routes, so it is destroyed before the routes it serves.
    HttpServer server(routes, http);
    std::function<void()> recheck;
    // The reloader gets a recheck only when the stores have a counter file.
    if (ReservedCounter* counter = stores.counterFile)
        recheck = [counter] { counter->recheck(); };
    DataReloader reloader(routes.queries(), options.db, servedFile, say, recheck);
    say("listening on " + server.boundAddress());
    // Written only once the server is listening, so a process that signals it finds a running
    // server.
    const PidFile pidFile(options.pidFile);

    int signal = 0;
    // SIGHUP asks for a reload and keeps waiting; SIGINT, SIGTERM or a failing sigwait leaves the
    // loop.
    while (sigwait(&signals, &signal) == 0 && signal == SIGHUP) {
        say("SIGHUP: reloading " + options.db);
        reloader.request();
    }
    // New connections stop first, then the grace period lets requests in progress end.
    const int inProgress = server.stopListening();
    say(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + ": no new connections, "
        + std::to_string(inProgress) + " request(s) to finish");
    server.stop(kShutdownGrace);
    say("stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        // A usage error exits with 2; an exception from any command exits with 1.
        options = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        say(e.what());
        std::fputs("Try 'zelvora-server --help' for more information.\n", stderr);
        return 2;
    }
    try {
        switch (options.command) {
        case Options::Command::Help:
            std::fputs(helpText(), stdout);
            return 0;
        case Options::Command::Version:
            std::puts("zelvora-server " ZELVORA_VERSION);
            // Opened read-only: a database that is not there is not made.
            if (const auto data = Database::readCurrentDataVersion(options.db))
                std::printf("data %s (%lld) in %s\n", dataDate(*data).c_str(), static_cast<long long>(*data),
                            options.db.c_str());
            // A failing flush of standard output makes the exit status 1.
            return std::fflush(stdout) == 0 ? 0 : 1;
        case Options::Command::Import:
            return runImport(options);
        case Options::Command::Messages:
            return runMessages(options);
        case Options::Command::Serve:
            return runServer(options);
        }
    } catch (const std::exception& e) {
        say(e.what());
        return 1;
    }
    // Reached only for a command value that the switch does not handle.
    return 1;
}
