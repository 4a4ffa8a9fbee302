/*
 * Keeps the collector's settings as string values in one subkey of the current user's product key,
 * and stores integers as decimal text. Every read first creates the product key, then reads the
 * value. Every write creates both the product key and the subkey before storing. Registry failures
 * pass through one wrapper that puts the store's operator text ahead of the registry's reason, so
 * callers see which setting failed and why. The typed overloads only turn a table entry's Latin-1
 * name and default into the name-based calls.
 */
#include "settings/settings_store.h"

namespace {

const QString kSection = QStringLiteral("Glavni");
const QString kSectionKey = kProductKey + QLatin1Char('\\') + kSection;

// Runs a registry step and leads its failure with the store's own text,
// keeping the registry's reason, which says where and why. A damaged
// registry file already names the file and line, so it passes.
template <typename Step>
auto guarded(Text failure, const QString &subject, Step step)
{
    try {
        return step();
    } catch (const RegistryDamaged &) {
        throw;
    } catch (const ZvError &e) {
        throw ZvError(ErrorKind::Settings,
                      operatorText(failure, {subject}) + QStringLiteral(": ") + e.text());
    }
}

} // namespace

SettingsStore::SettingsStore(Registry &registry) : m_registry(registry) {}

void SettingsStore::openKey() const
{
    guarded(Text::KeyNotCreated, kProductKey,
            [this] { m_registry.createKey(RegRoot::CurrentUser, kProductKey); });
}

std::optional<QString> SettingsStore::readString(const QString &name) const
{
    openKey();
    const auto value = guarded(Text::DataNotRead, name, [&] {
        return m_registry.value(RegRoot::CurrentUser, kSectionKey, name);
    });
    if (!value)
        return std::nullopt;
    // A setting stored as a DWORD or any other type that is not a string raises instead of falling
    // back to the default.
    if (!value->isString())
        throw ZvError(Text::InvalidDataType, {name});
    return value->text;
}

int SettingsStore::ReadIntSetting(const QString &name, int fallback) const
{
    const auto text = readString(name);
    if (!text)
        return fallback;
    bool ok = false;
    // Only whole decimal text converts: "12" gives 12, while "12ms" or an empty text leaves ok
    // false and returns the fallback.
    const int value = text->toInt(&ok, 10);
    return ok ? value : fallback;
}

void SettingsStore::WriteIntSetting(const QString &name, int value)
{
    WriteTextSetting(name, QString::number(value));
}

QString SettingsStore::ReadTextSetting(const QString &name, const QString &fallback) const
{
    return readString(name).value_or(fallback);
}

void SettingsStore::WriteTextSetting(const QString &name, const QString &value)
{
    WriteTextSettings({{name, value}});
}

void SettingsStore::WriteTextSettings(const QList<std::pair<QString, QString>> &values)
{
    // With nothing to write, no key is created.
    if (values.isEmpty())
        return;
    openKey();
    guarded(Text::KeyNotCreated, kSection,
            [this] { m_registry.createKey(RegRoot::CurrentUser, kSectionKey); });
    Registry::Values strings;
    for (const auto &[name, value] : values)
        strings.append({name, RegValue::string(value)});
    // A failure is reported under the first value's name, even though the whole batch was being
    // written.
    guarded(Text::DataNotWritten, values.first().first, [&] {
        m_registry.setValues(RegRoot::CurrentUser, kSectionKey, strings);
    });
}

int SettingsStore::read(const IntSetting &setting) const
{
    return ReadIntSetting(QString::fromLatin1(setting.name), setting.fallback);
}

QString SettingsStore::read(const TextSetting &setting) const
{
    return ReadTextSetting(QString::fromLatin1(setting.name), QString::fromLatin1(setting.fallback));
}

void SettingsStore::write(const IntSetting &setting, int value)
{
    WriteIntSetting(QString::fromLatin1(setting.name), value);
}

void SettingsStore::write(const TextSetting &setting, const QString &value)
{
    WriteTextSetting(QString::fromLatin1(setting.name), value);
}
