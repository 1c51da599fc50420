// Zelvora2007 - Access 2000 (Jet 4.0) database writer
// SPDX-License-Identifier: MIT
// Creates a new Jet 4.0 database file and streams rows into its tables.
#pragma once

#include "jet/Schema.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet {

// Every failure of the writer: bad definitions, values that do not fit, I/O errors.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure of the database file itself: it cannot be created, written or closed. code() is the errno value.
class FileError : public Error
{
public:
    FileError(const std::string& what, int code)
        : Error(what)
        , m_code(code)
    {
    }
    int code() const { return m_code; }

private:
    int m_code;
};

struct Null
{
    bool operator==(const Null&) const = default;
};

// A value handed to a record. Converted to the column's type when it is set.
using Value = std::variant<Null, bool, std::int64_t, double, std::u16string>;

class Database;
struct TableState;
struct TableLayout;

// One new record of a table, filled column by column before it is inserted.
class Record
{
public:
    // Converts the value to the column's type; throws Error when it does not fit.
    void set(std::size_t column, const Value& value);
    const Value& get(std::size_t column) const { return m_values.at(column); }
    std::size_t size() const { return m_values.size(); }

private:
    friend class Table;
    friend class Database;
    Record(const TableLayout* layout, std::size_t columns);

    const TableLayout* m_layout;
    std::vector<Value> m_values; // already converted
};

// Write access to one table of an open database.
class Table
{
public:
    const TableDef& definition() const;
    Record newRecord() const;
    // Stores the record; throws Error on a Null or duplicate key of a unique index.
    void insert(const Record& record);
    std::uint32_t rowCount() const;

private:
    friend class Database;
    Table(Database* db, TableState* state)
        : m_db(db)
        , m_state(state)
    {
    }

    Database* m_db;
    TableState* m_state;
};

class Database
{
public:
    // Creates a new, empty database file; throws FileError if the file exists or cannot be made.
    // The locale text names the collating order, e.g. ";LANGID=0x0809;CP=1252;COUNTRY=0".
    static std::unique_ptr<Database> create(const std::filesystem::path& path, std::string_view locale);

    ~Database(); // closes the file if close() was not called, ignoring errors
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Adds a table to the file; the file is a complete database again afterwards.
    void createTable(const TableDef& def);
    // Finds a table made by createTable(), by name (case-insensitive, like Jet).
    Table table(std::u16string_view name);

    // Writes everything still held in memory and closes the file. The file then holds
    // every record inserted so far, also when the caller stops after a failure. Throws
    // FileError when the file cannot be written or closed; it is closed all the same.
    void close();
    bool isOpen() const;

    // Seconds-resolution creation time as an Access date (days since 1899-12-30).
    double creationDate() const;

    struct Impl;

private:
    friend class Table;
    explicit Database(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Validates a table definition the way the engine does when a table is appended.
void validateTableDef(const TableDef& def);

} // namespace jet
