// Zelvora2007 - tests
// SPDX-License-Identifier: MIT
// Running the tools and readers that check our Access files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace jettest {

struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command line; stdout and stderr are captured separately.
inline Outcome run(const std::string& command, const std::filesystem::path& scratch)
{
    const auto errFile = scratch / "stderr.txt";
    Outcome r;
    FILE* pipe = ::popen((command + " 2>" + quote(errFile.string())).c_str(), "r");
    if (!pipe)
        return r;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        r.out.append(buf, n);
    const int st = ::pclose(pipe);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = readAll(errFile);
    return r;
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// A JSON string as JSON.stringify writes it (for the texts the tests use).
inline std::string json(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A fresh folder under the build tree for one test.
inline std::filesystem::path scratchDir(const std::string& name)
{
    const char* bin = std::getenv("ZELVORA_BINARY_DIR");
    auto dir = std::filesystem::path(bin ? bin : ZELVORA_BINARY_FALLBACK) / "test-scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string sourceDir()
{
    const char* src = std::getenv("ZELVORA_SOURCE_DIR");
    return src ? src : ZELVORA_SOURCE_FALLBACK;
}

// mdb-reader through node, from the project's test tools.
inline Outcome mdbReader(const std::filesystem::path& mdb, const std::filesystem::path& scratch)
{
    return run("node " + quote(sourceDir() + "/tests/tools/dump-mdb.mjs") + " " + quote(mdb.string()),
               scratch);
}

} // namespace jettest
