#include "app/command_line.h"

#include "core/texts.h"

#include <QFileInfo>

#ifndef ZV_VERSION
#define ZV_VERSION "0"
#endif

QString exitStatusHelp()
{
    return QStringLiteral("Exit status: 0 success, 1 the run failed, 2 bad usage or settings.");
}

QString projectVersion()
{
    return QStringLiteral(ZV_VERSION);
}

QString versionLine(const QString &program)
{
    return program + QStringLiteral(" " ZV_VERSION);
}

bool asksFor(const QStringList &args, const QStringList &option)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (option.contains(arg))
            return true;
    }
    return false;
}

QString missingSettingsFile()
{
    for (const char *variable : {"ZELVANOR_USER_REGISTRY", "ZELVANOR_MACHINE_REGISTRY"}) {
        const QString path = qEnvironmentVariable(variable);
        if (!path.isEmpty() && !QFileInfo::exists(path))
            return operatorText(Text::SettingsFileMissing,
                                {path, QLatin1Char('$') + QLatin1String(variable)});
    }
    return {};
}
