// Zelvora2007 - IPv4 allocation browser
// SPDX-License-Identifier: MIT
// The per-user settings store: text values by key in the program's section.
#pragma once

#include <QString>

namespace zelvora {

/// The per-user settings of the program, section "setting". Every value is text; callers convert.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    /// The value of @p key, or @p defaultValue when the key is not there.
    virtual QString read(const QString& key, const QString& defaultValue) const = 0;
    virtual void write(const QString& key, const QString& value) = 0;
};

} // namespace zelvora
