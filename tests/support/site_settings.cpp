/*
 * Writes one collector's settings into the two settings files as a site would set them up. The
 * store writes the database, port, log folder and interval, then registry values the store does
 * not write are added directly: the port's device, a server name, and, only when a database is
 * named, the encoded test-server password.
 */
#include "support/site_settings.h"

#include "settings/file_registry.h"
#include "settings/settings_store.h"
#include "support/firebird_fixture.h"

void writeSiteSettings(const QString &userFile, const QString &machineFile, int port,
                       const QString &device, const QString &logFolder, const QString &database,
                       int interval)
{
    FileRegistry registry(userFile, machineFile);
    SettingsStore settings(registry);
    settings.write(settings::databaseName, database);
    settings.write(settings::comPort, port);
    settings.write(settings::logFolder, logFolder);
    settings.write(settings::logInterval, interval);
    // The device is stored under the port's COM name, so port 3 is looked up as COM3.
    registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                      QStringLiteral("COM%1").arg(port), RegValue::string(device));
    // Both files exist, as on an installed site: a settings file named in
    // the environment that is missing fails the program.
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::string(QStringLiteral("local")));
    // Without a database there is no password to store.
    if (database.isEmpty())
        return;
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("sys_pass"),
                      RegValue::string(fbtest::EncodeSysPass(fbtest::serverEnv().password)));
}
