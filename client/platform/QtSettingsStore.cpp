// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// SettingsStore over QSettings in INI form.
#include "QtSettingsStore.h"

namespace zelvora {

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kSection = u"setting"_s;
}

QtSettingsStore::QtSettingsStore()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, u"Zelvora2007"_s, u"Zelvora2007"_s)
{
    m_settings.beginGroup(kSection);
}

QString QtSettingsStore::read(const QString& key, const QString& defaultValue) const
{
    const QVariant value = m_settings.value(key);
    if (!value.isValid())
        return defaultValue;
    // A value typed by hand with an unquoted comma reads back as a list; it was meant as one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void QtSettingsStore::write(const QString& key, const QString& value)
{
    // Writing a value the file already holds would only rewrite the file.
    const QVariant stored = m_settings.value(key);
    if (stored.typeId() == QMetaType::QString && stored.toString() == value)
        return;
    m_settings.setValue(key, value);
    // Written at once, so that a run that is killed later keeps it.
    m_settings.sync();
}

QString QtSettingsStore::fileName() const
{
    return m_settings.fileName();
}

} // namespace zelvora
