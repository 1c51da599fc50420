// Zelvora2007 - platform services

#include "platform/DaoEngine.h"

#include "jet/Database.h"

#include <QDateTime>
#include <QFile>

#include <optional>

namespace dao {
namespace {

// Each thread keeps its own last message. failed() overwrites it, and successes leave it as it
// was.
thread_local QString t_lastError;

// Returns false so that a failing method can set the message and return in one statement.
bool failed(const QString& why)
{
    t_lastError = why;
    return false;
}

std::u16string text(const QString& s)
{
    return s.toStdU16String();
}

std::optional<jet::Value> toValue(const QVariant& v)
{
    // An invalid or null variant becomes a Jet Null, whatever its type.
    if (!v.isValid() || v.isNull())
        return jet::Null {};
    // Bool is matched before the integer fallback below, so true and false stay booleans.
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::QString:
        return text(v.toString());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QDateTime:
        // Date-times and dates are stored as text in these patterns, not as date values.
        return text(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    case QMetaType::QDate:
        return text(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
    default:
        break;
    }
    // Any other type that converts to a long long becomes an int64, e.g. an int variant of 42
    // gives 42. Anything else yields nullopt, which setValue reports as a conversion error.
    if (v.canConvert<qlonglong>()) {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (ok)
            return std::int64_t(n);
    }
    return std::nullopt;
}

class JetRecordset : public Recordset
{
public:
    explicit JetRecordset(jet::Table table)
        : m_table(table)
    {
    }

    bool AddNew() override
    {
        // AddNew fails after Close. Otherwise it starts a fresh record, discarding values set
        // since the last AddNew or Update.
        if (m_closed)
            return failed(QStringLiteral("Object is closed."));
        m_record = m_table.newRecord();
        return true;
    }

    bool Update() override
    {
        // Update needs a pending record made by AddNew.
        if (!m_record)
            return failed(QStringLiteral("Update without AddNew."));
        try {
            m_table.insert(*m_record);
        } catch (const jet::Error& e) {
            return failed(QString::fromUtf8(e.what()));
        }
        // The record is dropped only after a successful insert. On an error it stays current, so
        // it can be changed and stored again.
        m_record.reset();
        return true;
    }

    bool Close() override
    {
        // Close drops a pending record without inserting it.
        m_record.reset();
        m_closed = true;
        return true;
    }

protected:
    bool setValue(int index, const QVariant& value) override
    {
        // Values can be set only between AddNew and Update. A jet::Error from set becomes a false
        // return with its message.
        if (!m_record)
            return failed(QStringLiteral("No current record."));
        const auto v = toValue(value);
        if (!v)
            return failed(QStringLiteral("Data type conversion error."));
        try {
            m_record->set(std::size_t(index), *v);
        } catch (const jet::Error& e) {
            return failed(QString::fromUtf8(e.what()));
        }
        return true;
    }

private:
    jet::Table m_table;
    std::optional<jet::Record> m_record;
    bool m_closed = false;
};

class JetDatabase : public Database
{
public:
    explicit JetDatabase(std::unique_ptr<jet::Database> db)
        : m_db(std::move(db))
    {
    }

    std::unique_ptr<Recordset> OpenRecordset(const QString& name) override
    {
        try {
            // A jet::Error while opening the table becomes nullptr, with its message in lastError.
            return std::make_unique<JetRecordset>(m_db->table(text(name)));
        } catch (const jet::Error& e) {
            failed(QString::fromUtf8(e.what()));
            return nullptr;
        }
    }

    bool Close() override
    {
        try {
            m_db->close();
        } catch (const jet::Error& e) {
            return failed(QString::fromUtf8(e.what()));
        }
        return true;
    }

protected:
    bool appendTableDef(const TableDef& def) override
    {
        jet::TableDef t;
        t.name = text(def.Name);
        for (int i = 0; i < def.Fields.Count(); ++i) {
            const Field& f = def.Fields(i);
            // Size is passed only for text fields, 0 otherwise. Zero-length permission is likewise
            // kept only for text fields.
            t.columns.push_back({text(f.Name), jet::ColumnType(f.Type), f.Type == dbText ? f.Size : 0,
                                 f.Type == dbText && f.AllowZeroLength});
        }
        for (int i = 0; i < def.Indexes.Count(); ++i) {
            const Index& ix = def.Indexes(i);
            jet::IndexDef d;
            d.name = text(ix.Name);
            for (const auto& f : ix.Fields)
                d.columns.push_back(text(f));
            d.primary = ix.Primary;
            // A primary index is always made unique, whatever Unique says.
            d.unique = ix.Primary || ix.Unique;
            t.indexes.push_back(std::move(d));
        }
        try {
            // Index field names are passed as given, so a name not among the columns can surface
            // only as a jet::Error here, returned as false.
            m_db->createTable(t);
        } catch (const jet::Error& e) {
            return failed(QString::fromUtf8(e.what()));
        }
        return true;
    }

private:
    std::unique_ptr<jet::Database> m_db;
};

} // namespace

// Returns only the calling thread's message.
QString lastError()
{
    return t_lastError;
}

bool TableDef::FieldDefs::Append(const Field& field)
{
    // Checks run in order: name, supported type, text size from 1 to 255, then duplicate names
    // compared without case. The first failure returns false and leaves the field out.
    if (field.Name.isEmpty())
        return failed(QStringLiteral("A field needs a name."));
    if (!jet::isSupportedType(field.Type))
        return failed(QStringLiteral("Invalid field data type %1.").arg(field.Type));
    if (field.Type == dbText && (field.Size < 1 || field.Size > 255))
        return failed(
            QStringLiteral("Invalid size %1 for the text field %2.").arg(field.Size).arg(field.Name));
    for (const auto& f : m_fields)
        if (f.Name.compare(field.Name, Qt::CaseInsensitive) == 0)
            return failed(QStringLiteral("The field %1 already exists.").arg(field.Name));
    m_fields.append(field);
    return true;
}

bool TableDef::IndexDefs::Append(const Index& index)
{
    // Index fields are not matched against the table's fields here.
    if (index.Name.isEmpty() || index.Fields.isEmpty())
        return failed(QStringLiteral("An index needs a name and at least one field."));
    // Index names are compared without case, so "PK" and "pk" clash.
    for (const auto& ix : m_indexes)
        if (ix.Name.compare(index.Name, Qt::CaseInsensitive) == 0)
            return failed(QStringLiteral("The index %1 already exists.").arg(index.Name));
    m_indexes.append(index);
    return true;
}

std::unique_ptr<Database> DBEngine::CreateDatabase(const QString& path, const QString& locale)
{
    try {
        // QFile::encodeName gives the path in the local 8-bit file-name encoding. The locale
        // string is passed unchanged.
        return std::make_unique<JetDatabase>(
            jet::Database::create(QFile::encodeName(path).toStdString(), locale.toStdString()));
    } catch (const jet::Error& e) {
        // A failure to create becomes nullptr, with the engine's message in lastError.
        failed(QString::fromUtf8(e.what()));
        return nullptr;
    }
}

} // namespace dao
