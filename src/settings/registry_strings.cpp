/*
 * Reads registry values as text for callers that want one string whatever happened, and writes
 * string values back with success reported as a bool. Both readers share one helper that picks the
 * plain or the ANSI read, turns an expected failure into an empty result and lets only
 * RegistryDamaged pass through.
 */
#include "settings/registry_strings.h"

namespace {

QString readString(const Registry &registry, RegRoot root, const QString &key,
                   const QString &name, bool ansi)
{
    std::optional<RegValue> value;
    try {
        value = ansi ? registry.ansiValue(root, key, name) : registry.value(root, key, name);
    } catch (const RegistryDamaged &) {
        // A damaged registry is rethrown unchanged; any other ZvError gives an empty text.
        throw;
    } catch (const ZvError &) {
        return {};
    }
    if (!value)
        return {};
    if (value->type == RegValue::Type::Dword)
        return QString::number(value->dword);
    // Any value that is not a DWORD keeps a trailing NUL, so a stored "abc" comes back four
    // characters long.
    return value->text + QChar(0);
}

} // namespace

QString readRegistryString(const Registry &registry, RegRoot root, const QString &key,
                           const QString &name)
{
    return readString(registry, root, key, name, false);
}

QString readRegistryAnsiString(const Registry &registry, RegRoot root, const QString &key,
                               const QString &name)
{
    return readString(registry, root, key, name, true);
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
