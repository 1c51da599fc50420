// Zelvora2007 - query server tests
// SPDX-License-Identifier: MIT

#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvora::server::test {

// A fresh folder for one test, removed afterwards.
class TestDir
{
public:
    // mkdtemp replaces the XXXXXX in the string itself with unique characters and creates the
    // folder with mode 0700.
    TestDir()
    {
        std::string pattern
            = (std::filesystem::temp_directory_path() / "zelvora-server-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TestDir() { std::filesystem::remove_all(m_path); }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    std::string file(const std::string& name) const { return (m_path / name).string(); }
    // Sorting gives a fixed order whatever order the filesystem lists the entries in.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    // The temporary stream creates or truncates the file and is closed, flushing the bytes, at the
    // end of the statement.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty string, as the stream yields no characters.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace zelvora::server::test
