#pragma once

#include "settings/memory_registry.h"

#include <QByteArray>
#include <chrono>

// The registry where there is no Windows registry: each root is one text
// file in the form of a registry export (REGEDIT4, UTF-8), so an
// administrator can read, edit and carry it. Every call reads the file
// again, so a value written by another process is seen at once. A write
// locks the file, reads it, changes it and replaces it atomically.
class FileRegistry : public Registry
{
public:
    FileRegistry(const QString &userFile, const QString &machineFile);

    bool keyExists(RegRoot root, const QString &key) const override;
    void createKey(RegRoot root, const QString &key) override;
    std::optional<RegValue> value(RegRoot root, const QString &key,
                                  const QString &name) const override;
    void setValue(RegRoot root, const QString &key, const QString &name,
                  const RegValue &value) override;
    // One locked change of the file for all of them.
    void setValues(RegRoot root, const QString &key, const Values &values) override;

    QString file(RegRoot root) const;

    // Another writer holds the lock for milliseconds; past this it is stuck.
    static constexpr std::chrono::seconds kLockWait{5};

private:
    MemoryRegistry load(RegRoot root) const;
    template <typename Change>
    void modify(RegRoot root, Change change);

    QString m_userFile;
    QString m_machineFile;
};

// The text form of one root. Parsing raises RegistryDamaged naming
// `fileName` and the line.
MemoryRegistry parseRegistryFile(const QByteArray &bytes, RegRoot root,
                                 const QString &fileName);
QByteArray registryFileText(const MemoryRegistry &registry, RegRoot root);
