#pragma once

#include "settings/registry.h"

#include <QMap>

// A registry held in memory: the store of tests, and the model that the
// file-backed registry loads into and saves from.
class MemoryRegistry : public Registry
{
public:
    struct Key
    {
        QString path;                          // as first written
        QMap<QString, QString> names;          // lower-case name -> name as written
        QMap<QString, RegValue> values;        // lower-case name -> value
    };

    bool keyExists(RegRoot root, const QString &key) const override;
    void createKey(RegRoot root, const QString &key) override;
    std::optional<RegValue> value(RegRoot root, const QString &key,
                                  const QString &name) const override;
    void setValue(RegRoot root, const QString &key, const QString &name,
                  const RegValue &value) override;

    // Keys of one root, by lower-case path, for saving and inspection.
    const QMap<QString, Key> &keys(RegRoot root) const;

private:
    static QString fold(const QString &key);
    QMap<QString, Key> m_keys[2];
};
