/*
 * Scrambles a system password into the stored form, keeps it in the registry and tells whether one
 * is set. setPasswordCommand reads a line with echo hidden, scrambles it first, and only then
 * opens the system registry, so a refused password never touches the store. loginHint uses the
 * stored value to suggest setting a password after a login failure that mentions one.
 */
#include "app/sys_pass_store.h"

#include "app/command_line.h"
#include "app/output_channel.h"

#include "core/error.h"
#include "db/nondb.h"
#include "settings/registry.h"
#include "settings/registry_strings.h"
#include "settings/settings_table.h"
#include "settings/system_registry.h"

#include <QRandomGenerator>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// The length character that DecodeSysPass reads as the digit of `length`.
QChar lengthCharacter(int length)
{
    // Example: length 5 gives (53 - 51 + 256) % 256 = 2, but length 3 gives 256 % 256 = 0.
    return QChar((('0' + length) - 51 + 256) % 256);
}

bool settingsFileCannotKeep(QChar c)
{
    // These characters cannot be kept in the settings file, so a password that would produce one
    // is refused.
    return c == QChar(0) || c == u'\n' || c == u'\r';
}

// Turns echo off on a terminal for as long as it lives.
class HiddenInput
{
public:
    explicit HiddenInput(FILE *in)
    {
#ifdef Q_OS_WIN
        m_console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
        // A handle that is not a console fails GetConsoleMode, and then echo stays as it was.
        m_hidden = GetConsoleMode(m_console, &m_mode)
                   && SetConsoleMode(m_console, m_mode & ~ENABLE_ECHO_INPUT);
#else
        m_fd = fileno(in);
        m_hidden = ::isatty(m_fd) && ::tcgetattr(m_fd, &m_mode) == 0;
        if (m_hidden) {
            termios quiet = m_mode;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // TCSAFLUSH also discards input that was typed before the prompt.
            m_hidden = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~HiddenInput()
    {
        if (!m_hidden)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(m_console, m_mode);
#else
        ::tcsetattr(m_fd, TCSAFLUSH, &m_mode);
#endif
        // The line end typed was not echoed either.
        std::fputs("\n", stderr);
    }
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;

    bool hidden() const { return m_hidden; }

private:
    bool m_hidden = false;
#ifdef Q_OS_WIN
    HANDLE m_console = nullptr;
    DWORD m_mode = 0;
#else
    int m_fd = -1;
    termios m_mode = {};
#endif
};

} // namespace

QString ScrambleSysPass(const QString &plain)
{
    if (plain.isEmpty())
        throw ZvError(Text::PasswordEmpty);
    if (plain.size() > kSysPassMaxLength)
        throw ZvError(Text::PasswordTooLong, {QString::number(kSysPassMaxLength)});
    const int length = int(plain.size());
    QString scrambled(8, QChar());
    // Eight slots always exist. Example: 'A' (65) in a 2-character password at i = 1 is stored as
    // (65 + 2 + 1) % 256 = 68, 'D'. Slots past the length get random lowercase letters.
    for (int i = 1; i <= 8; ++i) {
        if (i <= length) {
            const char16_t code = plain.at(i - 1).unicode();
            const QChar stored((code + length + i % 3) % 256);
            // Codes above 0xFF would be lost by the modulo, so they are refused along with any
            // result the file cannot keep.
            if (code > 0xFF || settingsFileCannotKeep(stored))
                throw ZvError(Text::PasswordCharacterRefused, {QString::number(i)});
            scrambled[i - 1] = stored;
        } else {
            scrambled[i - 1] = QChar(u'a' + QRandomGenerator::global()->bounded(26));
        }
    }
    const QChar lengthChar = lengthCharacter(length);
    // A length character of NUL, as with length 3, is left off, so the result is then just the
    // eight slots.
    if (lengthChar != QChar(0))
        scrambled += lengthChar;
    return scrambled;
}

void storeSysPass(Registry &registry, const QString &plain)
{
    registry.setValue(settings::sysPass.root, QLatin1String(settings::sysPass.key),
                      QLatin1String(settings::sysPass.name),
                      RegValue::string(ScrambleSysPass(plain)));
}

bool sysPassIsSet(const Registry &registry)
{
    QString stored = readRegistryAnsiString(registry, settings::sysPass.root,
                                            QLatin1String(settings::sysPass.key),
                                            QLatin1String(settings::sysPass.name));
    // A trailing NUL is dropped before the empty check, so a value of one NUL counts as unset.
    if (stored.endsWith(QChar(0)))
        stored.chop(1);
    return !stored.isEmpty();
}

QString loginHint(const Registry &registry, const QString &failure, const QString &machineFile)
{
    // The server's words for a login it does not know: "Your user name and
    // password are not defined".
    if (!failure.contains(QLatin1String("password"), Qt::CaseInsensitive)
        || sysPassIsSet(registry))
        return {};
    return operatorText(Text::PasswordMissingHint, {machineFile});
}

QString readPassword(FILE *in)
{
    QString line;
    {
        const HiddenInput hidden(in);
        // The prompt appears only when echo was turned off, so piped input gets no prompt.
        if (hidden.hidden())
            QTextStream(stderr) << operatorText(Text::PasswordPrompt) << Qt::flush;
        QTextStream input(in);
        line = input.readLine();
    }
    // A Windows line end leaves a carriage return that readLine keeps.
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

int setPasswordCommand()
{
    QString scrambled;
    try {
        scrambled = ScrambleSysPass(readPassword(stdin));
    } catch (const ZvError &e) {
        // Nothing was stored: the password was the wrong one to give.
        printError(e.text());
        // Refused input is a usage error, while a registry failure below is a failed run.
        return kExitUsage;
    }
    try {
        const auto registry = openSystemRegistry();
        registry->setValue(settings::sysPass.root, QLatin1String(settings::sysPass.key),
                           QLatin1String(settings::sysPass.name), RegValue::string(scrambled));
    } catch (const ZvError &e) {
        printError(e.text());
        return kExitFailed;
    }
#ifdef Q_OS_WIN
    const QString where = QStringLiteral("HKEY_LOCAL_MACHINE\\") + QLatin1String(settings::sysPass.key);
#else
    // Outside Windows the report names the machine registry file that was written.
    const QString where = machineRegistryFile();
#endif
    QTextStream(stdout) << operatorText(Text::PasswordStored, {where}) << Qt::endl;
    return kExitOk;
}
