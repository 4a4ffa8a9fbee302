#pragma once

#include <QString>

// Writes the settings files of one collector as a site sets them up: its
// port on `device`, the day-file folder, the collection interval, the
// database (empty: none) on the test server, with its password stored.
void writeSiteSettings(const QString &userFile, const QString &machineFile, int port,
                       const QString &device, const QString &logFolder, const QString &database,
                       int interval = 0);
