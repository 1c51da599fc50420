// Zelvora2007 - platform services
// The Access database engine's object model (DAO-shaped), over our own Jet 4.0 writer.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace jet {
class Database;
}

namespace dao {

// Field type codes, as the engine numbers them.
enum DataTypeEnum
{
    dbBoolean = 1,
    dbByte = 2,
    dbInteger = 3,
    dbLong = 4,
    dbSingle = 6,
    dbDouble = 7,
    dbDate = 8,
    dbText = 10,
};

// The General collating order.
inline constexpr const char* dbLangGeneral = ";LANGID=0x0409;CP=1252;COUNTRY=0";

// Why the last operation of this thread failed, in the engine's words; empty after
// a success is not guaranteed, so read it only after an operation returned false.
QString lastError();

// A free-standing field definition.
struct Field
{
    Field() = default;
    Field(const QString& name, int type)
        : Name(name)
        , Type(type)
    {
    }

    QString Name;
    int Type = dbText;
    int Size = 50; // characters, for text fields
    bool AllowZeroLength = false;
};

// A free-standing index definition.
struct Index
{
    QString Name;
    QStringList Fields;
    bool Primary = false;
    bool Unique = false;
};

// Field and index definitions of a table that is not yet in a database.
class TableDef
{
public:
    explicit TableDef(const QString& name = {})
        : Name(name)
    {
    }

    class FieldDefs
    {
    public:
        // Adds the field at the end; fails for a bad name, type or size.
        bool Append(const Field& field);
        int Count() const { return int(m_fields.size()); }
        const Field& operator()(int i) const { return m_fields.at(i); }

    private:
        QList<Field> m_fields;
    };

    class IndexDefs
    {
    public:
        // Adds the index; its fields are checked when the table is appended.
        bool Append(const Index& index);
        int Count() const { return int(m_indexes.size()); }
        const Index& operator()(int i) const { return m_indexes.at(i); }

    private:
        QList<Index> m_indexes;
    };

    QString Name;
    FieldDefs Fields;
    IndexDefs Indexes;
};

// An open table that accepts new records.
class Recordset
{
public:
    virtual ~Recordset() = default;

    // One field of the current record, by 0-based position.
    class FieldValue
    {
    public:
        // Converts the value to the field's type; fails when it does not fit.
        bool SetValue(const QVariant& value) { return m_rs->setValue(m_index, value); }

    private:
        friend class Recordset;
        FieldValue(Recordset* rs, int index)
            : m_rs(rs)
            , m_index(index)
        {
        }
        Recordset* m_rs;
        int m_index;
    };

    FieldValue Fields(int index) { return FieldValue(this, index); }
    // Starts a new, empty current record.
    virtual bool AddNew() = 0;
    // Stores the current record.
    virtual bool Update() = 0;
    virtual bool Close() = 0;

protected:
    virtual bool setValue(int index, const QVariant& value) = 0;
};

class Database
{
public:
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    virtual ~Database() = default;

    class TableDefCollection
    {
    public:
        // Creates the table in the database file.
        bool Append(const TableDef& def) { return m_db->appendTableDef(def); }

    private:
        friend class Database;
        explicit TableDefCollection(Database* db)
            : m_db(db)
        {
        }
        Database* m_db;
    };

    TableDefCollection TableDefs {this};

    // A recordset on a table by its name; nullptr on failure.
    virtual std::unique_ptr<Recordset> OpenRecordset(const QString& name) = 0;
    // Writes everything and closes the file.
    virtual bool Close() = 0;

protected:
    virtual bool appendTableDef(const TableDef& def) = 0;
};

class DBEngine
{
public:
    virtual ~DBEngine() = default;
    // A new, empty database file at path with the collating order of locale; fails
    // (nullptr) when the file exists or cannot be made.
    virtual std::unique_ptr<Database> CreateDatabase(const QString& path, const QString& locale);
};

} // namespace dao
