// Zelvora2007 - Access 2000 (Jet 4.0) database writer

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
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace jet {
namespace {

namespace common = zelvora::common;

std::vector<std::u16string> split(const std::u16string& line)
{
    std::vector<std::u16string> fields(1);
    for (char16_t c : line) {
        if (c == u',')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// An export line holds at most about 250 bytes (a running number, two addresses
// and two texts of 50 characters in GBK). Far longer lines are refused, so that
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
    // without a line end counts.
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
                return finish(line);
        }
        if (m_error)
            return Failed;
        return any ? finish(line) : End;
    }

    bool atEnd() { return !fill(); }
    int error() const { return m_error; }

private:
    static Result finish(std::string& line)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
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
    const std::string notExport = "\"" + csvPath.string() + "\" is not an address-list CSV export: ";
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
    std::size_t lineNo = 1;
    try {
        db.emplace(mdbPath);
        common::ExportRow row;
        for (LineReader::Result r; (r = csv.next(raw)) != LineReader::End && r != LineReader::Failed;) {
            ++lineNo;
            if (r == LineReader::TooLong)
                throw Error("the line is longer than " + std::to_string(kMaxLine) + " bytes");
            if (raw.empty() && csv.atEnd())
                break;
            const auto line = common::gbkToUtf16(raw, common::OnInvalid::Fail);
            if (!line)
                throw Error("the line is not valid GBK text");
            auto fields = split(*line);
            if (fields.size() != row.size())
                throw Error("the line has " + std::to_string(fields.size())
                            + " fields instead of 5 (a text with a comma cannot be told apart)");
            std::move(fields.begin(), fields.end(), row.begin());
            db->add(row);
        }
        db->close();
    } catch (const Error& e) {
        error = lineNo > 1 ? "\"" + csvPath.string() + "\" line " + std::to_string(lineNo) + ": " + e.what()
                           : e.what();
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
