// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// The numbers of the Jet 4.0 file format: page types, where the fields of each structure sit, their flags.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet {

// Byte 0 of every page. Byte 1 is 0x01 on every page type a writer makes.
enum class PageType : std::uint8_t
{
    DatabaseHeader = 0x00, // page 0 only
    Data = 0x01, // table rows, usage-map rows, long-value rows
    TableDefinition = 0x02,
    IndexNode = 0x03, // an intermediate node
    IndexLeaf = 0x04,
    UsageBitmap = 0x05, // the pages of a reference usage map
};

inline void putPageType(std::uint8_t* page, PageType type)
{
    page[0] = std::uint8_t(type);
    page[1] = 0x01;
}

// The sort order of the header and of every text column: LCID 1033, "General", version 0.
inline constexpr std::uint16_t kGeneralSortOrder = 0x0409;

// Page 0, the database header. Offsets in the page.
namespace header {
inline constexpr std::size_t kEngineName = 0x04; // "Standard Jet DB" and a NUL
inline constexpr std::size_t kVersion = 0x14;
inline constexpr std::uint8_t kJet4 = 0x01;
// The area stored RC4-encrypted with a fixed key; the fields below up to kVersionText are in it.
inline constexpr std::size_t kMaskedStart = 0x18;
inline constexpr std::size_t kMaskedSize = 128;
inline constexpr std::uint8_t kMaskKey[4] = {0xC7, 0xDA, 0x39, 0x6B};
inline constexpr std::size_t kCodePage = 0x3C;
inline constexpr std::size_t kEncryptionKey = 0x3E; // 0: the pages are not encrypted
inline constexpr std::size_t kPassword = 0x42; // ten times the 4-byte mask
inline constexpr int kPasswordMasks = 10;
inline constexpr std::size_t kUnknown = 0x6A; // varies between files; nobody knows what it is
inline constexpr std::size_t kSortOrder = 0x6E;
inline constexpr std::size_t kCreationDate = 0x72;
inline constexpr std::size_t kVersionText = 0x98; // u32 1620, then "4.0" and a NUL; in clear
inline constexpr std::size_t kSlots = 0xE00; // 256 two-byte slots of unknown use
} // namespace header

// Data pages: rows packed from the end of the page downwards.
namespace dataPage {
inline constexpr std::size_t kFreeSpace = 2; // u16
inline constexpr std::size_t kOwner = 4; // u32: the TDEF page of the table the rows belong to
inline constexpr std::size_t kRowCount = 12; // u16
inline constexpr std::size_t kRowOffsets = 14; // u16 per row: where it starts
inline constexpr std::size_t kMaxRows = 255; // what Access accepts on one page
inline constexpr std::size_t kMaxRowSize = 4060;
// Owners of the pages that hold no table's rows.
inline constexpr std::uint32_t kMapOwner = 0; // usage-map rows
inline constexpr std::uint32_t kGlobalMapOwner = 1; // page 1
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C; // "LVAL"
} // namespace dataPage

// Type codes of the columns Jet's own tables have beyond the public ones.
inline constexpr std::uint8_t kTypeBinary = 0x09;
inline constexpr std::uint8_t kTypeOle = 0x0B;
inline constexpr std::uint8_t kTypeMemo = 0x0C;

// The 12-byte header of a memo or OLE value in its row.
namespace longValue {
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kFlags = 3; // after the 24-bit length
inline constexpr std::size_t kRowPointer = 4;
inline constexpr std::uint8_t kInline = 0x80; // the value follows the header
inline constexpr std::uint8_t kOneRow = 0x40; // the value is one row of a long-value page
inline constexpr std::size_t kMaxInline = 64; // Access refuses longer inline values
} // namespace longValue

// The constants that open a table definition, its column records and its logical-index blocks...
inline constexpr std::uint32_t kTableMagic = 1625;
// ...and its real-index blocks.
inline constexpr std::uint32_t kIndexMagic = 1923;

// A table definition (TDEF): its header, from the first byte of its first page.
namespace tdef {
inline constexpr std::size_t kFreeSpace = 2; // u16, of this page
inline constexpr std::size_t kNextPage = 4; // u32, 0 on the last page
inline constexpr std::size_t kLength = 8; // u32, of the whole definition
inline constexpr std::size_t kMagic = 12;
inline constexpr std::size_t kRowCount = 16;
inline constexpr std::size_t kAutoNumberFlag = 24; // "AutoNumber works in Access": always 1
inline constexpr std::size_t kTableType = 40;
inline constexpr std::size_t kMaxColumns = 41;
inline constexpr std::size_t kVariableColumns = 43;
inline constexpr std::size_t kColumnCount = 45;
inline constexpr std::size_t kLogicalIndexCount = 47;
inline constexpr std::size_t kRealIndexCount = 51;
inline constexpr std::size_t kOwnedMap = 55; // row pointer
inline constexpr std::size_t kFreeMap = 59; // row pointer
inline constexpr std::size_t kHeaderSize = 63;
inline constexpr std::uint8_t kUserTable = 0x4E; // 'N'
inline constexpr std::uint8_t kSystemTable = 0x53; // 'S'
// After the header, 12 bytes per real index; its unique-entry count is the second u32.
inline constexpr std::size_t kIndexCounterSize = 12;
inline constexpr std::size_t kUniqueCount = 4;
// A definition longer than a page goes on in pages with a header of their own.
inline constexpr std::size_t kContinuationHeaderSize = 8;
// The end of the long-value column list, and of the definition.
inline constexpr std::uint16_t kEnd = 0xFFFF;
} // namespace tdef

// Names of tables, fields and indexes have at most this many characters.
inline constexpr std::size_t kMaxNameLength = 64;

// A column record of a table definition.
namespace column {
inline constexpr std::size_t kType = 0;
inline constexpr std::size_t kMagic = 1;
inline constexpr std::size_t kNumber = 5; // also the bit in the null mask
inline constexpr std::size_t kVariableIndex = 7;
inline constexpr std::size_t kColumnIndex = 9;
inline constexpr std::size_t kSortOrder = 11;
inline constexpr std::size_t kFlags = 15;
inline constexpr std::size_t kFixedOffset = 21;
inline constexpr std::size_t kLength = 23; // bytes: the fixed size, or 2 x characters
inline constexpr std::size_t kRecordSize = 25;
// Flags.
inline constexpr std::uint8_t kFixedLength = 0x01;
inline constexpr std::uint8_t kUpdatable = 0x02; // on every ordinary column
inline constexpr std::uint8_t kJetSystem = 0x10; // on every column of Jet's own tables; meaning unknown
inline constexpr std::uint8_t kOwnerSid = 0x20; // on the owner and SID columns of Jet's own tables
} // namespace column

// A real-index block of a table definition.
namespace realIndex {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kColumnSlots = 4; // u16 column number and u8 order each
inline constexpr std::size_t kSlotCount = 10;
inline constexpr std::size_t kSlotSize = 3;
inline constexpr std::uint8_t kAscending = 0x01;
inline constexpr std::uint8_t kUnusedSlot = 0xFF; // in both bytes of the column number
inline constexpr std::size_t kUsageMap = 34; // row pointer
inline constexpr std::size_t kRootPage = 38;
inline constexpr std::size_t kFlags = 46;
inline constexpr std::size_t kBlockSize = 52;
// Flags.
inline constexpr std::uint8_t kUnique = 0x01;
inline constexpr std::uint8_t kIgnoreNulls = 0x02;
inline constexpr std::uint8_t kRequired = 0x08; // no Null in any of its columns
inline constexpr std::uint8_t kAccess2000 = 0x80; // on every index Access 2000 and later write
} // namespace realIndex

// A logical-index block of a table definition.
namespace logicalIndex {
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kNumber = 4;
inline constexpr std::size_t kRealIndex = 8;
inline constexpr std::size_t kRelatedIndex = 13; // foreign keys only
inline constexpr std::uint32_t kNoRelatedIndex = 0xFFFFFFFF;
inline constexpr std::size_t kCascadeUpdates = 21;
inline constexpr std::size_t kCascadeDeletes = 22;
inline constexpr std::uint8_t kJetCascade = 0x04; // what Jet writes in both for an ordinary index
inline constexpr std::size_t kIndexType = 23;
inline constexpr std::size_t kBlockSize = 28;
// Index types.
inline constexpr std::uint8_t kOrdinary = 0x00;
inline constexpr std::uint8_t kPrimaryKey = 0x01;
} // namespace logicalIndex

// A usage-map row: a set of pages.
namespace usageMap {
inline constexpr std::size_t kType = 0;
inline constexpr std::uint8_t kInline = 0x00; // a bitmap in the row itself...
inline constexpr std::size_t kFirstPage = 1; // ...of the pages from this u32 on
inline constexpr std::size_t kBitmap = 5;
inline constexpr std::uint8_t kReference = 0x01; // or a reference to bitmap pages...
inline constexpr std::size_t kBitmapPages = 1; // ...a u32 page number for each
inline constexpr std::size_t kRowSize = 69; // as Jet and Access make them
// A bitmap page: its type, then a bitmap of (4096 - 4) x 8 pages.
inline constexpr std::size_t kBitmapPageHeaderSize = 4;
} // namespace usageMap

// Index pages.
namespace indexPage {
inline constexpr std::size_t kFreeSpace = 2; // u16
inline constexpr std::size_t kTdefPage = 4;
inline constexpr std::size_t kPrevPage = 12; // on the same level
inline constexpr std::size_t kNextPage = 16;
inline constexpr std::size_t kTailPage = 20; // nodes: the last child, which has no entry
inline constexpr std::size_t kEntryEnds = 27; // a bit for the byte after each entry
inline constexpr std::size_t kEntries = 0x1E0;
} // namespace indexPage

// The flag byte before each column's part of an index key (ascending columns).
inline constexpr std::uint8_t kKeyPresent = 0x7F;
inline constexpr std::uint8_t kKeyNull = 0x00;

// Rows of MSysObjects.
namespace object {
// Types.
inline constexpr std::int64_t kTable = 1;
inline constexpr std::int64_t kDatabase = 2;
inline constexpr std::int64_t kContainer = 3;
// Flags: the engine's own objects.
inline constexpr std::int64_t kSystem = -2147483648LL; // 0x80000000
} // namespace object

// The field property blob in MSysObjects.LvProp.
namespace property {
inline constexpr char kSignature[4] = {'M', 'R', '2', '\0'};
// Chunk types.
inline constexpr std::uint16_t kNames = 0x0080;
inline constexpr std::uint16_t kColumnProperties = 0x0001;
// An entry: its length, the flag of the engine's own properties, the type, the name's number, the value.
inline constexpr std::uint8_t kEngineProperty = 0x01;
} // namespace property

} // namespace jet
