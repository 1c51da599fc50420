// Zelvora2007 command-line lookup
// SPDX-License-Identifier: MIT

#include "LookupProgram.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    zelvora::lookup::ProgramEnvironment environment;
    environment.openTable = [](const std::string& path) { return zelvora::server::LookupTable::open(path); };
    if (const char* data = std::getenv("ZELVORA_DATA"))
        environment.dataVariable = data;
    environment.version = ZELVORA_VERSION;
    return zelvora::lookup::runLookup(std::vector<std::string>(argv + 1, argv + argc), environment);
}
