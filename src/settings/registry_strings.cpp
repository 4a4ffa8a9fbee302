#include "settings/registry_strings.h"

QString readRegistryString(const Registry &registry, RegRoot root, const QString &key,
                           const QString &name)
{
    std::optional<RegValue> value;
    try {
        value = registry.value(root, key, name);
    } catch (const RegistryDamaged &) {
        throw;
    } catch (const ZvError &) {
        return {};
    }
    if (!value)
        return {};
    if (value->type == RegValue::Type::Dword)
        return QString::number(value->dword);
    return value->text + QChar(0);
}

bool WriteRegistryString(Registry &registry, RegRoot root, const QString &key,
                         const QString &name, const QString &text)
{
    try {
        registry.setValue(root, key, name, RegValue::string(text));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
