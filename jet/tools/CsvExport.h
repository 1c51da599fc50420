// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// Turns a CSV export of the address list into the Access database the export writes.
#pragma once

#include <filesystem>
#include <string>

namespace jet {

// Writes the Access file for the rows of a CSV export (GBK, CR LF, header line of
// the five column names, fields joined by commas, lines of at most 4096 bytes). An
// existing mdb file is replaced; it is refused and kept when it is the csv file
// itself (under any name), a directory, a device, FIFO or socket, or read-only.
// On failure it returns false with the reason in error; a database it had begun
// stays with the records written.
bool convertCsvExport(const std::filesystem::path& csv, const std::filesystem::path& mdb, std::string& error);

} // namespace jet
