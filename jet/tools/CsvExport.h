// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Turns a CSV export of the address list into the Access database the export writes.
#pragma once

#include <filesystem>
#include <string>

namespace jet {

// Writes the Access file for the rows of a CSV export (GBK, CR LF, header line of
// the five column names, fields joined by commas). A text holding a comma, a double
// quote or a line end is in double quotes with its double quotes doubled; a line end
// inside such a text continues the record on the next line and stays in the text as
// it was in the file. A record holds at most 4096 bytes. An existing mdb file is
// replaced; it is refused and kept when it is the csv file itself (under any name),
// a directory, a device, FIFO or socket, or read-only. On failure it returns false
// with the reason in error; a database it had begun stays with the records written.
bool convertCsvExport(const std::filesystem::path& csv, const std::filesystem::path& mdb, std::string& error);

} // namespace jet
