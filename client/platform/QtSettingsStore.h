// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// SettingsStore over QSettings in INI form.
#pragma once

#include "SettingsStore.h"

#include <QSettings>

namespace zelvora {

/// SettingsStore over QSettings: the INI file Zelvora2007/Zelvora2007.ini in the user's configuration
/// folder ($XDG_CONFIG_HOME or ~/.config), section [setting].
class QtSettingsStore final : public SettingsStore
{
public:
    QtSettingsStore();

    QString read(const QString& key, const QString& defaultValue) const override;
    void write(const QString& key, const QString& value) override;

    /// The file the settings live in.
    QString fileName() const;

private:
    QSettings m_settings;
};

} // namespace zelvora
