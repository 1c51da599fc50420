// Zelvora2007 - address data tests
// SPDX-License-Identifier: MIT

#include "IndexFile.h"

#include "AllocationTable.h"
#include "Database.h"
#include "Importer.h"
#include "IpdbBuilder.h"
#include "Locator.h"
#include "TableIndex.h"
#include "TestDir.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

using namespace zelvora::server;
using namespace zelvora::server::test;

namespace {

// Tests for the lookup index an import writes beside the database as <db>.index. They cover each
// kind of damage the full content check must refuse, the reason it gives, and Locator::open
// falling back to the database while passing that reason to its note callback. Other tests cover
// the cheaper layout check, an import stopped by the hook importIpdb takes as its fourth argument,
// and an AllocationTable mapped from the index that must match one built from the loaded database.
// smallIpdb holds two IPv4 prefixes and one IPv6 prefix, so importing it with 北京 and with 上海 gives
// two index files of the same shape from different data.
std::vector<unsigned char> smallIpdb(const std::string& region)
{
    IpdbBuilder builder;
    builder.add("1.2.3.0/24", record("中国", region, region, "", "", "电信"));
    builder.add("8.8.8.0/24", record("美国", "加利福尼亚州", "圣克拉拉", "山景城", "", "谷歌公司DNS服务器"));
    builder.add6("2001:4860::/32", record("美国", "", "", "", "", "谷歌"));
    return builder.bytes();
}

// Progress callback for importIpdb; its messages are dropped.
void quiet(const std::string&) { }

// Where the first section starts: after the header of 64 bytes and the
// directory of 32 bytes a section, at a multiple of 64.
size_t firstSection(const std::string& index)
{
    uint32_t sections = 0;
    // The section count is the 32-bit value at byte 12 of the header, copied in host byte order.
    std::memcpy(&sections, index.data() + 12, sizeof sections);
    // Rounds up to a multiple of 64: with 3 sections, 64 + 96 = 160 becomes 192.
    return (64 + 32 * size_t(sections) + 63) / 64 * 64;
}

std::string zone1Of(const Locator& table, const char* address)
{
    // Callers pass only valid address texts, so the optional from parse is dereferenced directly.
    const auto found = table.find(*NetAddress::parse(address));
    // "none" stands for an address that no row covers.
    return found ? std::string(found->zone1) : "none";
}

// The file's bytes with `change` applied.
void rewrite(const std::string& path, const std::function<void(std::string&)>& change)
{
    // The whole file is read and written back, so a change may also shorten or lengthen it.
    std::string bytes = readFile(path);
    change(bytes);
    writeFile(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

} // namespace

TEST(LookupIndex, IsRefusedWithItsReasonAndTheDatabaseServes)
{
    TestDir dir;
    writeFile(dir.file("beijing.ipdb"), smallIpdb("北京"));
    writeFile(dir.file("shanghai.ipdb"), smallIpdb("上海"));
    importIpdb(dir.file("shanghai.ipdb"), dir.file("other.db"), quiet);
    // An index of the same layout made from other data, used by the last case.
    const std::string other = readFile(dir.file("other.db.index"));

    struct Case
    {
        const char* name;
        // Changes the index bytes in place; when null, the index file is deleted instead.
        std::function<void(std::string&)> damage;
        // Text that must appear both in the refusal reason and in the Locator note.
        const char* reason;
    };
    // Byte 70 lies in the directory, just past the 64-byte header, and byte 8 holds the format
    // number. The first eight bytes are replaced by text that begins an SQLite file. A flipped
    // byte in the first section is caught only by its checksum.
    const Case cases[] = {
        {"missing", nullptr, "no lookup index"},
        {"truncated", [](std::string& b) { b.resize(b.size() - 100); }, "truncated"},
        {"longer", [](std::string& b) { b += "more"; }, "bytes more than were written"},
        {"a flipped byte in the first section", [](std::string& b) { b[firstSection(b)] ^= 0x10; },
         "does not match its checksum"},
        {"a flipped byte in the directory", [](std::string& b) { b[70] ^= 1; }, "header or directory"},
        {"another format", [](std::string& b) { b[8] = 2; }, "format 2; this program reads format 1"},
        {"not an index", [](std::string& b) { std::memcpy(b.data(), "SQLite f", 8); }, "not a lookup index"},
        {"of other data", [&](std::string& b) { b = other; }, "made from other data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh import, so damage from the previous case never carries
        // over.
        importIpdb(dir.file("beijing.ipdb"), dir.file("z.db"), quiet);
        if (c.damage)
            rewrite(dir.file("z.db.index"), c.damage);
        else
            std::filesystem::remove(dir.file("z.db.index"));

        Database database(dir.file("z.db"));
        std::string why;
        // With the full content check, openTableIndex returns null and puts the reason in why
        // instead of throwing.
        EXPECT_EQ(openTableIndex(database, IndexFile::Check::Content, why), nullptr);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;

        // The database answers instead, and says why.
        std::string note;
        Locator::OpenOptions options;
        options.note = [&](const std::string& text) { note = text; };
        // Locator::open serves from the database rather than failing, and reports through note why
        // the index was not used.
        const auto table = Locator::open(dir.file("z.db"), options);
        EXPECT_NE(note.find(c.reason), std::string::npos) << note;
        EXPECT_EQ(zone1Of(*table, "1.2.3.4"), "中国 北京");
        // The fallback serves IPv6 addresses as well.
        EXPECT_EQ(zone1Of(*table, "2001:4860::1"), "美国");
    }
}

TEST(LookupIndex, ChecksOnlyTheLayoutWhenAskedAndStaysWithinTheFile)
{
    // A lookup of a few addresses reads a few pages of the index, not all of
    // it: damage inside a section goes unseen, but never takes a read
    // outside the file.
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb("北京"));
    importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    rewrite(dir.file("z.db.index"), [](std::string& b) {
        // Every byte after the directory, which the layout check does not read.
        for (size_t i = firstSection(b); i < b.size(); ++i)
            b[i] = char(0xFF);
    });
    Locator::OpenOptions options;
    options.check = IndexFile::Check::Layout;
    // The layout check passes even though every section byte is 0xFF. This call sits outside the
    // try, so a throw here fails the test.
    const auto index = IndexFile::map(dir.file("z.db.index"), IndexFile::Check::Layout);
    try {
        const RangeTable table(index);
        // The stored prefixes plus the lowest and highest address of each family. Any result is
        // accepted; only a crash or an exception other than IndexError fails.
        for (const char* address : {"1.2.3.4", "8.8.8.8", "0.0.0.0", "2001:4860::1", "::", "ffff::"})
            zone1Of(table, address);
    } catch (const IndexError&) {
        // refused is as good
    }
    // The content check reads every section, so it finds the damage.
    EXPECT_THROW(IndexFile::map(dir.file("z.db.index"), IndexFile::Check::Content), IndexError);
}

TEST(LookupIndex, AnImportStoppedAtAnyStepLeavesUsableData)
{
    TestDir dir;
    writeFile(dir.file("beijing.ipdb"), smallIpdb("北京"));
    writeFile(dir.file("shanghai.ipdb"), smallIpdb("上海"));
    struct Case
    {
        const char* name;
        bool renameDatabase; // whether the step that fails comes after the new database is in place
        const char* served;
        // Whether Locator used the index, which shows as an empty note.
        bool indexUsed;
    };
    const Case cases[] = {
        {"before the new database is in place", false, "中国 北京", true},
        {"between the database and its index", true, "中国 上海", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        importIpdb(dir.file("beijing.ipdb"), dir.file("z.db"), quiet);
        // The fourth argument is a hook that gets two strings and a function moving the new
        // database into place. It throws to stop the import at that step.
        EXPECT_THROW(
            importIpdb(dir.file("shanghai.ipdb"), dir.file("z.db"), quiet,
                       [&](const std::string&, const std::string&, const std::function<void()>& rename) {
                           // Calling rename first puts the 上海 database in place while the index
                           // beside it still belongs to the 北京 data.
                           if (c.renameDatabase)
                               rename();
                           throw std::runtime_error("stopped");
                       }),
            std::runtime_error);
        std::string note;
        Locator::OpenOptions options;
        options.note = [&](const std::string& text) { note = text; };
        const auto table = Locator::open(dir.file("z.db"), options);
        // Case one still serves 北京 through the old pair. Case two serves 上海 from the database,
        // which refuses the stale index and says so in the note.
        EXPECT_EQ(zone1Of(*table, "1.2.3.4"), c.served);
        EXPECT_EQ(note.empty(), c.indexUsed) << note;
        // The four entries are the two inputs, z.db and z.db.index, so no temporary file is left.
        EXPECT_EQ(dir.entries().size(), 4u); // no partial file left behind
    }
    // The next import puts both right.
    importIpdb(dir.file("shanghai.ipdb"), dir.file("z.db"), quiet);
    Database database(dir.file("z.db"));
    std::string why;
    EXPECT_NE(openTableIndex(database, IndexFile::Check::Content, why), nullptr) << why;
}

TEST(LookupIndex, MappedTableServesWhatTheBuiltOneServes)
{
    TestDir dir;
    writeFile(dir.file("a.ipdb"), smallIpdb("北京"));
    importIpdb(dir.file("a.ipdb"), dir.file("z.db"), quiet);
    Database database(dir.file("z.db"));
    // One table is built from the database rows and one lies over the mapped index file; every
    // accessor below must agree.
    const AllocationTable built(database.load());
    const AllocationTable mapped(IndexFile::map(dir.file("z.db.index"), IndexFile::Check::Content));
    ASSERT_EQ(mapped.rowCount(), built.rowCount());
    ASSERT_EQ(mapped.placeCount(), built.placeCount());
    for (size_t i = 0; i < built.rowCount(); ++i) {
        EXPECT_EQ(mapped.row(i).first, built.row(i).first);
        EXPECT_EQ(mapped.row(i).last, built.row(i).last);
        // Place columns are compared in the GBK form both tables give.
        EXPECT_EQ(mapped.placeColumnsGbk(mapped.row(i).place), built.placeColumnsGbk(built.row(i).place));
    }
    // Whole names, a partial text containing a space, and a text that matches nothing.
    for (const char* name : {"北京", "谷歌", "美国 加", "x"})
        EXPECT_EQ(mapped.findPlaces(name).allRows(), built.findPlaces(name).allRows()) << name;
    EXPECT_EQ(mapped.dataVersion(), built.dataVersion());
}
