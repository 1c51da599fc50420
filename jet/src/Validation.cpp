// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT

#include "Validation.h"

#include "Format.h"
#include "SortKey.h"
#include "jet/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <unordered_set>

namespace jet {

// Upper-cases only the ASCII letters a to z and leaves every other code unit as it is. So "Name"
// and "nAME" both fold to "NAME" and collide in the duplicate checks of validateTableDef, while
// non-ASCII letters that differ only in case stay distinct.
std::u16string foldName(std::u16string_view name)
{
    std::u16string out(name);
    for (auto& c : out)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return out;
}

std::uint16_t sortOrderFor(std::string_view locale)
{
    // ";LANGID=0x0809;CP=1252;COUNTRY=0": the languages that use the General sort
    // order share one stored sort order, 1033.
    long langId = -1, codePage = 1252;
    std::size_t pos = 0;
    // Each piece between semicolons is read in turn, the last one included, since pos passes the
    // end only after it. ";LANGID=0x0809;CP=1252" yields "", "LANGID=0x0809" and "CP=1252", and
    // the pieces without '=' are skipped.
    while (pos <= locale.size()) {
        const std::size_t end = std::min(locale.find(';', pos), locale.size());
        std::string part(locale.substr(pos, end - pos));
        pos = end + 1;
        const auto eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = part.substr(0, eq);
        for (auto& ch : key)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        const std::string value = part.substr(eq + 1);
        char* stop = nullptr;
        // Base 0 lets strtol take 0x hex, leading-zero octal or decimal. An empty value, or text
        // left after the number, makes the whole locale text invalid, even under a key such as
        // COUNTRY that is otherwise ignored.
        const long n = std::strtol(value.c_str(), &stop, 0);
        if (stop == value.c_str() || *stop != '\0')
            throw Error("the locale text \"" + std::string(locale) + "\" is not valid");
        if (key == "LANGID")
            langId = n;
        else if (key == "CP")
            codePage = n;
    }
    // Keeps the low 10 bits of the language id: 0x0809 & 0x3FF = 0x09, which is in the list, so
    // with CP 1252 the example text gives kGeneralSortOrder. A missing LANGID stays -1 and is
    // refused by langId < 0, while a missing CP counts as 1252.
    const long primary = langId & 0x3FF;
    const bool general = primary == 0x09 || primary == 0x07 || primary == 0x0C || primary == 0x10
        || primary == 0x16 || primary == 0x0A;
    if (langId < 0 || !general || codePage != 1252)
        throw Error("the collating order \"" + std::string(locale) + "\" is not supported; only General is");
    return kGeneralSortOrder;
}

void checkRequiredKey(const IndexLayout& ix, const std::vector<Value>& cells)
{
    // Only indexes flagged as required are checked. Each entry of ix.columns is used as a position
    // in cells, so cells must reach the highest of them.
    if (!(ix.flags & realIndex::kRequired))
        return;
    for (auto n : ix.columns)
        if (std::holds_alternative<Null>(cells[n]))
            throw Error("index or primary key \"" + toUtf8(ix.name) + "\" cannot contain a Null value");
}

void validateTableDef(const TableDef& def)
{
    // The same rules apply to table, field and index names: a length from 1 to kMaxNameLength, no
    // leading space, and no code below 0x20 or any of . ! ` [ ].
    auto checkName = [](std::u16string_view name, const char* what) {
        if (name.empty() || name.size() > kMaxNameLength)
            throw Error(std::string(what) + " name \"" + toUtf8(name) + "\" must have 1 to 64 characters");
        if (name.front() == u' ')
            throw Error(std::string(what) + " name \"" + toUtf8(name) + "\" cannot start with a space");
        for (char16_t c : name)
            if (c < 0x20 || c == u'.' || c == u'!' || c == u'`' || c == u'[' || c == u']')
                throw Error(std::string(what) + " name \"" + toUtf8(name)
                            + "\" holds a character names cannot have");
    };
    checkName(def.name, "the table");
    // Only the table name is also run through hasTextKey; field and index names are not.
    if (!hasTextKey(def.name))
        throw Error("the table name \"" + toUtf8(def.name)
                    + "\" holds a character whose General sort code this writer does not know");
    if (def.columns.empty())
        throw Error("the table \"" + toUtf8(def.name) + "\" has no fields");
    if (def.columns.size() > 255)
        throw Error("a table can have at most 255 fields");
    // Field names must be unique after foldName. The set is cleared below and reused for index
    // names, so an index may share a name with a field.
    std::unordered_set<std::u16string> names;
    std::size_t fixedBytes = 0;
    for (const auto& c : def.columns) {
        checkName(c.name, "the field");
        if (!names.insert(foldName(c.name)).second)
            throw Error("the field name \"" + toUtf8(c.name) + "\" is used twice");
        if (!isSupportedType(int(c.type)))
            throw Error("the field \"" + toUtf8(c.name) + "\" has a type this writer cannot store");
        if (c.type == ColumnType::Text && (c.size < 1 || c.size > 255))
            throw Error("the text field \"" + toUtf8(c.name) + "\" must have a size of 1 to 255 characters");
        fixedBytes += fixedLength(std::uint8_t(c.type));
    }
    if (fixedBytes > 2000)
        throw Error("the table's fields are too large for one record");
    names.clear();
    int primaries = 0;
    for (const auto& ix : def.indexes) {
        checkName(ix.name, "the index");
        if (!names.insert(foldName(ix.name)).second)
            throw Error("the index name \"" + toUtf8(ix.name) + "\" is used twice");
        if (ix.columns.empty() || ix.columns.size() > realIndex::kSlotCount)
            throw Error("the index \"" + toUtf8(ix.name) + "\" must have 1 to 10 fields");
        // A bool adds as 0 or 1, so primaries counts the primary indexes; more than one is refused
        // only after every index has passed its own checks.
        primaries += ix.primary;
        for (const auto& name : ix.columns) {
            // Unlike the folded duplicate check, this lookup compares names exactly, so an index
            // must spell its field in the field's own case.
            auto it = std::find_if(def.columns.begin(), def.columns.end(),
                                   [&](const ColumnDef& c) { return c.name == name; });
            if (it == def.columns.end())
                throw Error("the index \"" + toUtf8(ix.name) + "\" names the unknown field \"" + toUtf8(name)
                            + "\"");
            if (it->type != ColumnType::Long && it->type != ColumnType::Integer
                && it->type != ColumnType::Byte && it->type != ColumnType::Text)
                throw Error("the field \"" + toUtf8(name) + "\" cannot be indexed by this writer");
        }
    }
    if (primaries > 1)
        throw Error("a table can have only one primary key");
}

} // namespace jet
