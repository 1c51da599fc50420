// Zelvora2007 - command-line lookup
// SPDX-License-Identifier: MIT

#include "LookupProgram.h"

#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv)
{
    zelvora::lookup::ProgramEnvironment environment;
    environment.openTable
        = [](const std::string& path, const zelvora::server::Locator::OpenOptions& options) {
              return zelvora::server::Locator::open(path, options);
          };
    // getenv returns null when the variable is unset, which leaves dataVariable empty.
    if (const char* data = std::getenv("ZELVORA_DATA"))
        environment.dataVariable = data;
    environment.version = ZELVORA_VERSION;
    // Installed as PREFIX/bin/zelvora-lookup, it finds the data the server package installs.
    std::error_code error;
    // The error_code overload reports failure instead of throwing; on failure installedData stays
    // empty.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Two parent_path steps climb from PREFIX/bin/zelvora-lookup to PREFIX, so
    // /usr/local/bin/zelvora-lookup gives /usr/local/share/zelvora/qqwry.ipdb.
    if (!error)
        environment.installedData
            = (program.parent_path().parent_path() / "share/zelvora/qqwry.ipdb").string();
    // Starting at argv + 1 drops the program name.
    return zelvora::lookup::runLookup(std::vector<std::string>(argv + 1, argv + argc), environment);
}
