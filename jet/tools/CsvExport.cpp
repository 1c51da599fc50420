// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "CsvExport.h"

#include "ExportDatabase.h"
#include "common/ExportTable.h"
#include "common/Gbk.h"
#include "jet/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jet {
namespace {

namespace common = zelvora::common;

// An export line holds at most about 1,200 bytes (a running number, two addresses
// of 45 characters and two quoted texts of 255 characters in GBK). Far longer lines are refused, so that
// a file without line ends is never read into memory whole.
constexpr std::size_t kMaxLine = 4096;

// Reads the lines of a file in pieces of bounded size.
class LineReader
{
public:
    enum Result
    {
        Line,
        End,
        TooLong,
        Failed
    };

    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }

    // The next line without its LF or CR LF, like std::getline: a last line
    // without a line end counts. lineEnd() then tells which of the two it had.
    Result next(std::string& line)
    {
        line.clear();
        bool any = false;
        while (fill()) {
            any = true;
            const char* begin = m_buf + m_pos;
            const char* end = m_buf + m_len;
            const char* lf = std::find(begin, end, '\n');
            line.append(begin, lf);
            m_pos = std::size_t(lf - m_buf) + (lf != end);
            if (line.size() > kMaxLine + 1) // room for the CR of CR LF
                return TooLong;
            if (lf != end)
                return finish(line, true);
        }
        if (m_error)
            return Failed;
        return any ? finish(line, false) : End;
    }

    // "\r\n" or "\n" after a line that had one, "" after the last line of a file without one.
    std::string_view lineEnd() const { return m_end; }
    bool atEnd() { return !fill(); }
    int error() const { return m_error; }

private:
    Result finish(std::string& line, bool newline)
    {
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        m_end = !newline ? "" : cr ? "\r\n" : "\n";
        return line.size() > kMaxLine ? TooLong : Line;
    }

    bool fill()
    {
        if (m_pos < m_len)
            return true;
        while (!m_eof && !m_error) {
            const ssize_t n = ::read(m_fd, m_buf, sizeof m_buf);
            if (n > 0) {
                m_pos = 0;
                m_len = std::size_t(n);
                return true;
            }
            if (n == 0)
                m_eof = true;
            else if (errno != EINTR)
                m_error = errno;
        }
        return false;
    }

    int m_fd;
    char m_buf[16384];
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    bool m_eof = false;
    int m_error = 0;
    std::string_view m_end;
};

// Reads the records of a CSV export. A record is one line, or more where a quoted text holds line ends: the
// text then goes on with the line end as it was in the file. A record holds at most kMaxLine bytes, line ends
// inside it included.
class RecordReader
{
public:
    enum Result
    {
        Record,
        End,
        Failed // the file could not be read; LineReader::error() tells why
    };

    explicit RecordReader(LineReader& lines)
        : m_lines(lines)
    {
    }

    // The texts of the next record. Throws Error for a record that is not one of an export, with where()
    // naming its lines.
    Result next(std::vector<std::u16string>& fields)
    {
        std::string raw;
        LineReader::Result r = m_lines.next(raw);
        if (r == LineReader::End || r == LineReader::Failed)
            return r == LineReader::End ? End : Failed;
        m_first = m_last = m_last + 1;
        if (r == LineReader::TooLong)
            throw Error("the line is longer than " + std::to_string(kMaxLine) + " bytes");
        if (raw.empty() && m_lines.atEnd())
            return End; // an empty last line is no record
        std::u16string text;
        std::size_t bytes = raw.size();
        for (;;) {
            const auto line = common::gbkToUtf16(raw, common::OnInvalid::Fail);
            if (!line)
                throw Error("the line is not valid GBK text");
            text += *line;
            const common::CsvLine shape = common::splitCsvLine(text, fields);
            if (shape == common::CsvLine::Malformed)
                throw Error(
                    "a double quote is out of place: a quoted text fills its whole field, and a double "
                    "quote inside it is doubled");
            if (shape == common::CsvLine::Complete)
                break;
            const std::string_view end = m_lines.lineEnd();
            if (end.empty() || (r = m_lines.next(raw)) == LineReader::End)
                throw Error("a quoted text is not closed before the end of the file");
            if (r == LineReader::Failed)
                return Failed;
            ++m_last;
            bytes += end.size() + raw.size();
            if (r == LineReader::TooLong || bytes > kMaxLine)
                throw Error("a quoted text is not closed within " + std::to_string(kMaxLine) + " bytes");
            text.append(end.begin(), end.end());
        }
        if (fields.size() != common::kExportColumns.size())
            throw Error(std::string(m_first == m_last ? "the line" : "the record") + " has "
                        + std::to_string(fields.size()) + " fields instead of "
                        + std::to_string(common::kExportColumns.size()));
        return Record;
    }

    // "line 4" or "lines 4-6": where the record last read is in the file, the header being line 1.
    std::string where() const
    {
        return m_first == m_last ? "line " + std::to_string(m_first)
                                 : "lines " + std::to_string(m_first) + "-" + std::to_string(m_last);
    }

private:
    LineReader& m_lines;
    std::size_t m_first = 1;
    std::size_t m_last = 1;
};

struct FileCloser
{
    int fd;
    ~FileCloser() { ::close(fd); }
};

const char* fileKind(mode_t mode)
{
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// Deletes an existing output so that the database can take its name, as the
// export replaces its file. Refused, with nothing deleted: the input itself under
// any name (a symbolic or hard link, another spelling), a directory, a device,
// FIFO or socket, and a read-only file. A symbolic link to another file is
// replaced by the database; the file it pointed to stays.
bool clearOutput(const std::filesystem::path& mdbPath, const std::filesystem::path& csvPath,
                 const struct stat& input, std::string& error)
{
    struct stat name
    {
    };
    if (::lstat(mdbPath.c_str(), &name) != 0)
        return true; // nothing there; creating the file reports a bad path
    const std::string refused = "cannot replace \"" + mdbPath.string() + "\": ";
    if (S_ISDIR(name.st_mode)) {
        error = refused + "it is a directory";
        return false;
    }
    if (!S_ISREG(name.st_mode) && !S_ISLNK(name.st_mode)) {
        error = refused + "it is " + fileKind(name.st_mode) + ", not a regular file";
        return false;
    }
    struct stat target
    {
    };
    if (::stat(mdbPath.c_str(), &target) == 0 && target.st_dev == input.st_dev
        && target.st_ino == input.st_ino) {
        error = refused + "it is the same file as the input \"" + csvPath.string() + "\"";
        return false;
    }
    if ((name.st_mode & 0222) == 0) {
        error = refused + "the file is read-only";
        return false;
    }
    if (::unlink(mdbPath.c_str()) != 0) {
        error = "cannot delete \"" + mdbPath.string() + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool convertCsvExport(const std::filesystem::path& csvPath, const std::filesystem::path& mdbPath,
                      std::string& error)
{
    const int fd = ::open(csvPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open \"" + csvPath.string() + "\": " + std::strerror(errno);
        return false;
    }
    const FileCloser closer {fd};
    struct stat input
    {
    };
    if (::fstat(fd, &input) != 0) {
        error = "cannot read \"" + csvPath.string() + "\": " + std::strerror(errno);
        return false;
    }
    LineReader csv(fd);
    std::string raw;
    const std::u16string header = common::exportHeader(u',');
    const auto got = csv.next(raw);
    if (got == LineReader::Failed) {
        error = "cannot read \"" + csvPath.string() + "\": " + std::strerror(csv.error());
        return false;
    }
    std::string notExport = "\"";
    notExport.append(csvPath.string()).append("\" is not an address-list CSV export: ");
    if (got == LineReader::TooLong) {
        error = notExport + "line 1 is longer than " + std::to_string(kMaxLine) + " bytes";
        return false;
    }
    const auto first
        = got == LineReader::Line ? common::gbkToUtf16(raw, common::OnInvalid::Fail) : std::nullopt;
    if (!first || *first != header) {
        error = notExport + "its first line must be " + toUtf8(header);
        return false;
    }

    if (!clearOutput(mdbPath, csvPath, input, error))
        return false;

    std::optional<ExportDatabase> db;
    RecordReader records(csv);
    bool inRecord = false; // an error then names the record's lines
    try {
        db.emplace(mdbPath);
        std::vector<std::u16string> fields;
        common::ExportRow row;
        for (;;) {
            inRecord = true;
            if (records.next(fields) != RecordReader::Record)
                break;
            std::move(fields.begin(), fields.end(), row.begin());
            db->add(row);
        }
        inRecord = false;
        db->close();
    } catch (const Error& e) {
        error = inRecord ? "\"" + csvPath.string() + "\" " + records.where() + ": " + e.what() : e.what();
        if (db) {
            try {
                db->close();
            } catch (const Error&) {
            }
        }
        return false;
    }
    if (csv.error()) {
        error = "cannot read \"" + csvPath.string() + "\": " + std::strerror(csv.error());
        return false;
    }
    return true;
}

} // namespace jet
