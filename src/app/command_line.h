#pragma once

#include <QString>
#include <QStringList>

// What every program of the collector shares on its command line: the exit
// statuses, --version, and the settings files named in the environment.

// Exit statuses of every program and script.
enum ExitStatus : int {
    kExitOk = 0,       // the run (or the asked operation) succeeded
    kExitFailed = 1,   // the run failed
    kExitUsage = 2,    // bad usage or settings: nothing was tried
};

// The help's paragraph that lists the exit statuses.
QString exitStatusHelp();

// The project's version, "0.1".
QString projectVersion();

// "<program> <version>", the line --version prints.
QString versionLine(const QString &program);

// True when `args` (without the program name) ask for `option`, for the
// window, which must answer --help and --version before it may touch a
// display. Stops at "--", after which nothing is an option.
bool asksFor(const QStringList &args, const QStringList &option);

// The failure, one line naming it, of a settings file that the environment
// names ($ZELVANOR_USER_REGISTRY, $ZELVANOR_MACHINE_REGISTRY) and that does
// not exist; empty when there is none. A mistyped name would otherwise run
// on the defaults, with nothing to say so.
QString missingSettingsFile();
