/*
 * Chooses the registry backend for the build platform. Off Windows, it also picks the two files
 * that hold the user and machine roots, and an environment variable can override each of them.
 */
#include "settings/system_registry.h"

#include "settings/file_registry.h"
#include "settings/windows_registry.h"

#include <QDir>

QString userRegistryFile()
{
    const QString named = qEnvironmentVariable("ZELVANOR_USER_REGISTRY");
    if (!named.isEmpty())
        return named;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The base directory rules ignore a relative XDG_CONFIG_HOME.
    if (!QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    // With HOME at /home/u and no XDG_CONFIG_HOME, this gives /home/u/.config/zelvanor/user.reg.
    return config + QStringLiteral("/zelvanor/user.reg");
}

QString machineRegistryFile()
{
    const QString named = qEnvironmentVariable("ZELVANOR_MACHINE_REGISTRY");
    return named.isEmpty() ? QStringLiteral("/etc/zelvanor/machine.reg") : named;
}

std::unique_ptr<Registry> openSystemRegistry()
{
#ifdef Q_OS_WIN
    return std::make_unique<WindowsRegistry>();
#else
    return std::make_unique<FileRegistry>(userRegistryFile(), machineRegistryFile());
#endif
}
