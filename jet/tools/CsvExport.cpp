// Zelvora2007 - Access 2000 (Jet 4.0) database writer

#include "CsvExport.h"

#include "jet/Database.h"
#include "jet/Text.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace jet {
namespace {

const char16_t* const kTableName = u"Zelvora_导出的IP地址";
const char16_t* const kColumns[5]
    = {u"序号", u"开始IP地址", u"结束IP地址", u"国家/省/直辖市", u"城市/区县/组织"};
constexpr int kSizes[5] = {0, 15, 15, 50, 50};

TableDef exportTable()
{
    TableDef def;
    def.name = kTableName;
    def.columns.push_back({u"ID", ColumnType::Long, 0, false});
    for (int i = 0; i < 5; ++i) {
        ColumnDef c;
        c.name = kColumns[i];
        c.type = i == 0 ? ColumnType::Long : ColumnType::Text;
        if (c.type == ColumnType::Text) {
            c.size = kSizes[i];
            c.allowZeroLength = true;
        }
        def.columns.push_back(c);
    }
    def.indexes.push_back({u"ID_IDX", {u"ID"}, true, true});
    return def;
}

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

bool readLine(std::ifstream& in, std::string& line)
{
    if (!std::getline(in, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace

bool convertCsvExport(const std::filesystem::path& csvPath, const std::filesystem::path& mdbPath,
                      std::string& error)
{
    std::ifstream csv(csvPath, std::ios::binary);
    if (!csv) {
        error = "cannot open \"" + csvPath.string() + "\": " + std::strerror(errno);
        return false;
    }
    std::string raw;
    std::u16string header;
    for (int i = 0; i < 5; ++i)
        header += (i ? u"," : u"") + std::u16string(kColumns[i]);
    const auto first = readLine(csv, raw) ? fromGbk(raw) : std::nullopt;
    if (!first || *first != header) {
        error = "\"" + csvPath.string() + "\" is not an address-list CSV export: its first line must be "
            + toUtf8(header);
        return false;
    }

    // Replace the output like the export does; a read-only file is refused and kept.
    struct stat st
    {
    };
    if (::lstat(mdbPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if ((st.st_mode & 0222) == 0) {
            error = "cannot replace \"" + mdbPath.string() + "\": the file is read-only";
            return false;
        }
        if (::unlink(mdbPath.c_str()) != 0) {
            error = "cannot delete \"" + mdbPath.string() + "\": " + std::strerror(errno);
            return false;
        }
    }

    std::unique_ptr<Database> db;
    std::size_t lineNo = 1;
    try {
        db = Database::create(mdbPath, ";LANGID=0x0809;CP=1252;COUNTRY=0");
        db->createTable(exportTable());
        Table table = db->table(kTableName);
        std::int16_t running = 0; // the export counts records in 16 bits
        while (readLine(csv, raw)) {
            ++lineNo;
            if (raw.empty() && csv.peek() == std::ifstream::traits_type::eof())
                break;
            const auto line = fromGbk(raw);
            if (!line)
                throw Error("the line is not valid GBK text");
            const auto fields = split(*line);
            if (fields.size() != 5)
                throw Error("the line has " + std::to_string(fields.size())
                            + " fields instead of 5 (a text with a comma cannot be told apart)");
            if (running == INT16_MAX)
                throw Error("an export holds at most 32767 records");
            ++running;
            Record record = table.newRecord();
            record.set(0, std::int64_t(running));
            for (std::size_t i = 0; i < 5; ++i)
                record.set(i + 1, fields[i]);
            table.insert(record);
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
    if (csv.bad()) {
        error = "cannot read \"" + csvPath.string() + "\"";
        return false;
    }
    return true;
}

} // namespace jet
