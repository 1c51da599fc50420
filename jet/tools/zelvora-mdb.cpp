// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// zelvora-mdb OUT.mdb IN.csv: turns a saved CSV export into an Access 2000 file.

#include "CsvExport.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: zelvora-mdb OUT.mdb IN.csv\n"
                     "Writes the rows of a CSV export of the address list to a new Access 2000 database.\n");
        return 2;
    }
    std::string error;
    if (!jet::convertCsvExport(argv[2], argv[1], error)) {
        std::fprintf(stderr, "zelvora-mdb: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
