#include "settings/port_override.h"

#include "settings/settings_table.h"

namespace {
const QString kGlavniKey = kProductKey + QStringLiteral("\\Glavni");
} // namespace

PortOverride::PortOverride(std::unique_ptr<Registry> base, int comPort)
    : m_base(std::move(base)), m_comPort(comPort)
{
}

bool PortOverride::isComPort(RegRoot root, const QString &key, const QString &name) const
{
    return root == RegRoot::CurrentUser && key.compare(kGlavniKey, Qt::CaseInsensitive) == 0
           && name.compare(QLatin1String(settings::comPort.name), Qt::CaseInsensitive) == 0;
}

bool PortOverride::keyExists(RegRoot root, const QString &key) const
{
    return m_base->keyExists(root, key);
}

void PortOverride::createKey(RegRoot root, const QString &key)
{
    m_base->createKey(root, key);
}

std::optional<RegValue> PortOverride::value(RegRoot root, const QString &key,
                                            const QString &name) const
{
    if (isComPort(root, key, name))
        return RegValue::string(QString::number(m_comPort));
    return m_base->value(root, key, name);
}

void PortOverride::setValue(RegRoot root, const QString &key, const QString &name,
                            const RegValue &value)
{
    m_base->setValue(root, key, name, value);
}

std::optional<RegValue> PortOverride::ansiValue(RegRoot root, const QString &key,
                                                const QString &name) const
{
    if (isComPort(root, key, name))
        return RegValue::string(QString::number(m_comPort));
    return m_base->ansiValue(root, key, name);
}

void PortOverride::setValues(RegRoot root, const QString &key, const Values &values)
{
    m_base->setValues(root, key, values);
}
