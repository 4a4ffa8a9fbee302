#include "settings/memory_registry.h"

namespace {
int slot(RegRoot root) { return root == RegRoot::CurrentUser ? 0 : 1; }
}

QString MemoryRegistry::fold(const QString &key)
{
    QString path = key.toLower();
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

bool MemoryRegistry::keyExists(RegRoot root, const QString &key) const
{
    return m_keys[slot(root)].contains(fold(key));
}

void MemoryRegistry::createKey(RegRoot root, const QString &key)
{
    // Creating a key creates its parents too, as the registry does.
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString path;
    for (const QString &part : parts) {
        path = path.isEmpty() ? part : path + QLatin1Char('\\') + part;
        Key &entry = m_keys[slot(root)][fold(path)];
        if (entry.path.isEmpty())
            entry.path = path;
    }
}

std::optional<RegValue> MemoryRegistry::value(RegRoot root, const QString &key,
                                              const QString &name) const
{
    const auto k = m_keys[slot(root)].constFind(fold(key));
    if (k == m_keys[slot(root)].constEnd())
        return std::nullopt;
    const auto v = k->values.constFind(name.toLower());
    if (v == k->values.constEnd())
        return std::nullopt;
    return *v;
}

void MemoryRegistry::setValue(RegRoot root, const QString &key, const QString &name,
                              const RegValue &value)
{
    createKey(root, key);
    Key &entry = m_keys[slot(root)][fold(key)];
    entry.names.insert(name.toLower(), name);
    entry.values.insert(name.toLower(), value);
}

const QMap<QString, MemoryRegistry::Key> &MemoryRegistry::keys(RegRoot root) const
{
    return m_keys[slot(root)];
}
