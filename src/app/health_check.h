#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class MemoryRegistry;
class Registry;
class SettingsStore;

// zelvanor-collect --check: whether this machine's collector is set up to
// work, for an integrator or a monitoring system. It prints the effective
// settings with where each came from, then one line for each check.

// Where a collector keeps what it remembers between runs: the service
// manager's state folder ($STATE_DIRECTORY) when it runs as a service,
// otherwise the folder of the day files.
QString stateFolder(const QString &dayFileFolder);

// The time of the last successful run of `port`, kept in `folder`.
void recordSuccessfulRun(const QString &folder, const QString &port, const QDateTime &when);
std::optional<QDateTime> lastSuccessfulRun(const QString &folder, const QString &port);
QString lastRunFile(const QString &folder, const QString &port);

// What is wrong with the settings as the two roots hold them: values the
// system does not know and values of the wrong type, one text each.
QStringList settingsProblems(const MemoryRegistry &user, const QString &userSource,
                             const MemoryRegistry &machine, const QString &machineSource);

// The effective settings, "name = value (source)", with `userSource` and
// `machineSource` naming where each root's values live, and COMPort's
// source `comPortSource` when not empty (a port named on the command
// line); sys_pass only as set or not set.
QStringList effectiveSettings(const Registry &registry, const QString &userSource,
                              const QString &machineSource, const QString &comPortSource = {});

// Runs every check on this machine's settings, with `comPort` in place of
// the COMPort setting when given, printing to standard output; true when
// all passed.
bool runHealthCheck(std::optional<int> comPort = std::nullopt);
