// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// zelvora-mdb OUT.mdb IN.csv: turns a saved CSV export into an Access 2000 file.

#include "CsvExport.h"

#include <cstdio>
#include <cstring>

namespace {

// Printed before kHelp for --help, and before the hint when the argument count is wrong.
constexpr const char* kUsage = "Usage: zelvora-mdb OUT.mdb IN.csv\n"
                               "       zelvora-mdb --help | --version\n";

constexpr const char* kHelp = "Writes the rows of a CSV export of the Zelvora2007 address list to a new\n"
                              "Access 2000 (Jet 4.0) database, as the window's Access export does.\n"
                              "\n"
                              "IN.csv is an export saved by the window: GBK text, CR LF line ends, the\n"
                              "header line of the five column names. OUT.mdb gets the table\n"
                              "Zelvora_导出的IP地址 with one record per row; an existing OUT.mdb is\n"
                              "replaced unless it is read-only, IN.csv itself, a directory or a device.\n"
                              "\n"
                              "Options:\n"
                              "  -h, --help     show this text and exit\n"
                              "  --version      show the version and exit\n"
                              "\n"
                              "Exit status: 0 on success, 1 when the file cannot be written or a row is\n"
                              "bad (its line number is told; the rows before it stay in OUT.mdb), 2 for\n"
                              "bad usage.\n";

// Gives exit status 1 when the buffered output can't be flushed or the stream has its error flag
// set, so a failed write of the help or version text isn't reported as success.
int finish(std::FILE* out)
{
    return std::fflush(out) == 0 && !std::ferror(out) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Every argument is scanned before the count is checked, so --help or --version anywhere wins,
    // and an unknown option is reported even when the count is right.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return finish(stdout);
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::puts("zelvora-mdb " ZELVORA_VERSION);
            return finish(stdout);
        }
        // A lone "-" is not taken as an option and passes through as a file name. The message
        // points to ./NAME for a file whose name begins with a dash.
        if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "zelvora-mdb: unknown option %s (a file of that name: ./%s)\n%s", arg, arg,
                         kUsage);
            return 2;
        }
    }
    if (argc != 3) {
        std::fprintf(stderr, "%sTry 'zelvora-mdb --help' for more.\n", kUsage);
        return 2;
    }
    std::string error;
    // The first argument is the output database and the second the input CSV, the reverse of
    // convertCsvExport's parameter order.
    if (!jet::convertCsvExport(argv[2], argv[1], error)) {
        std::fprintf(stderr, "zelvora-mdb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
