#pragma once

#include "settings/registry.h"
#include "settings/settings_table.h"

#include <QString>
#include <optional>

// The collector's settings: string values under the current user's key
// Software\TRELO Computers\Zelvanor.4500, subkey Glavni. Nothing is cached:
// every call goes to the registry. Failures raise ZvError with the store's
// texts ("Invalid data type for '%s'", ...).
class SettingsStore
{
public:
    explicit SettingsStore(Registry &registry);

    int ReadIntSetting(const QString &name, int fallback) const;
    void WriteIntSetting(const QString &name, int value);
    QString ReadTextSetting(const QString &name, const QString &fallback) const;
    void WriteTextSetting(const QString &name, const QString &value);
    // Several values in one change of the store, e.g. a window placement.
    void WriteTextSettings(const QList<std::pair<QString, QString>> &values);

    int read(const IntSetting &setting) const;
    QString read(const TextSetting &setting) const;
    void write(const IntSetting &setting, int value);
    void write(const TextSetting &setting, const QString &value);


private:
    void openKey() const;
    std::optional<QString> readString(const QString &name) const;

    Registry &m_registry;
};
