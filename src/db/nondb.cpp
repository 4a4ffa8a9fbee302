#include "db/nondb.h"

#include "core/error.h"
#include "core/prompts.h"
#include "db/transfer.h"
#include "settings/registry_strings.h"
#include "settings/settings_table.h"

namespace {

bool isLocal(const QString &server)
{
    return server.toLower() == QLatin1String("local");
}

// A REG_SZ value comes back with its terminating NUL.
QString withoutNul(QString text)
{
    if (text.contains(QChar(0)))
        text.chop(1);
    return text;
}

// The value as stored, a REG_SZ's terminating NUL included.
QString readValue(const Registry &registry, const RegistryValue &value)
{
    return readRegistryString(registry, value.root, QLatin1String(value.key),
                              QLatin1String(value.name));
}

// The value's bytes in the machine's ANSI code page, for a value that is
// bytes rather than text (Registry::ansiValue).
QString readAnsiValue(const Registry &registry, const RegistryValue &value)
{
    return readRegistryAnsiString(registry, value.root, QLatin1String(value.key),
                                  QLatin1String(value.name));
}

bool writeValue(Registry &registry, const RegistryValue &value, const QString &text)
{
    return WriteRegistryString(registry, value.root, QLatin1String(value.key),
                               QLatin1String(value.name), text);
}

} // namespace

QString GetServerName(Registry &registry, Prompts &prompts)
{
    const QString machine = withoutNul(readValue(registry, settings::serverName));
    if (!machine.isEmpty())
        return machine;
    const QString user = withoutNul(readValue(registry, settings::userServerName));
    if (!writeValue(registry, settings::serverName, user))
        prompts.box(Prompts::Box::Warning, operatorText(Text::ServerNameWriteFailed));
    return user;
}

void SetServerName(Registry &registry, Prompts &prompts, const QString &name)
{
    try {
        const bool written = writeValue(registry, settings::serverName, name);
        if (!written)
            prompts.box(Prompts::Box::Warning, operatorText(Text::ServerNameWriteFailed));
        SetSysFile(registry, prompts,
                   isLocal(name) ? QStringLiteral("c:\\poslovanje\\sys.sys")
                                 : QStringLiteral("\\poslovanje\\sys.sys"));
        if (written)
            prompts.showMessage(operatorText(Text::ServerNameStored));
    } catch (const ZvError &) {
        prompts.showMessage(
            operatorText(Text::ServerNameNotStored));
    }
}

void SetSysFile(Registry &registry, Prompts &prompts, const QString &path)
{
    if (!writeValue(registry, settings::sysFile, path))
        prompts.box(Prompts::Box::Warning,
                    operatorText(Text::SysFileWriteFailed));
}

QString GetSysPass(Registry &registry, Prompts &prompts)
{
    QString name = GetServerName(registry, prompts);
    if (name.isEmpty()) {
        for (;;) {
            name = prompts.inputBox(operatorText(Text::ServerNameCaption),
                                    operatorText(Text::ServerNamePrompt), name);
            if (!name.trimmed().isEmpty())
                break;
            prompts.box(Prompts::Box::Error, operatorText(Text::ServerNameRequired));
        }
        SetServerName(registry, prompts, name);
    }

    try {
        // The scrambled text keeps its NUL: a REG_SZ of eight characters
        // decodes with the NUL as its length character. Its characters are
        // the stored bytes in the ANSI code page: the scrambling moves them
        // into 0x80 to 0x9F, which a wide read turns into other codes.
        QString scrambled = readAnsiValue(registry, settings::sysPass);
        if (withoutNul(scrambled).isEmpty())
            scrambled = readAnsiValue(registry, settings::sysPassDefault);
        if (withoutNul(scrambled).isEmpty())
            scrambled = QLatin1String(settings::sysPassShipped);
        return DecodeSysPass(scrambled);
    } catch (const ZvError &e) {
        // A notice, not a box that waits: the keeper logs in again on every
        // retry during an outage.
        prompts.notice(Prompts::Box::Warning,
                       operatorText(Text::SysPassUnreadable) + OneLine(e.text()));
        return QString();
    }
}

QString DecodeSysPass(const QString &scrambled)
{
    // Characters are single bytes: the length character at position 9 plus
    // 51 is the decimal digit n, and position i of the first eight lost
    // n + (i mod 3), all modulo 256.
    if (scrambled.size() < 9)
        throw ZvError(Text::PasswordTooShort);
    const auto byteAt = [&](int index) {
        const char16_t code = scrambled.at(index).unicode();
        if (code > 0xFF)
            throw ZvError(Text::PasswordNotSingleByte);
        return int(code);
    };
    const int digit = (byteAt(8) + 51) % 256;
    if (digit < '0' || digit > '9')
        throw ZvError(Text::PasswordLengthMissing);
    const int length = digit - '0';

    QString plain = scrambled.left(length);
    for (int i = 1; i <= qMin(length, 8); ++i)
        plain[i - 1] = QChar((byteAt(i - 1) - length - i % 3 + 512) % 256);
    return plain;
}
