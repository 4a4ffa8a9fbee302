// zelvanor-collect: one collection run without a window, for cron, systemd
// timers and integrators' scripts. It uses the same settings, day files and
// database as the zelvanor window.

#include "app/collector.h"
#include "app/console_prompts.h"
#include "app/error_box.h"
#include "app/status_log.h"
#include "core/clock.h"
#include "core/error.h"
#include "db/connect.h"
#include "settings/settings_store.h"
#include "settings/system_registry.h"
#include "terminal/qt_serial_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

const QString kDescription = QStringLiteral(
    "Collects the records of the Zelvanor 4500 terminal once, without a window.\n"
    "\n"
    "Without options: downloads every record the terminal holds, appends them to\n"
    "the day file and transfers them into the attendance database, as the\n"
    "\"Zelvanor\" command of the zelvanor window does, with the same settings.\n"
    "Each status-log line goes to standard output as the window shows it; the\n"
    "text of each message box goes to standard error.\n"
    "\n"
    "With --process FILE: loads that day file and transfers it into the\n"
    "database, as \"Ucitaj log\" followed by \"Procesiraj log\".\n"
    "\n"
    "Exit status: 0 when the run (or the transfer) succeeded, 1 otherwise.\n"
    "A question that needs an operator (for example the database server's\n"
    "name) is not asked: the program reports it and fails.\n"
    "\n"
    "Settings: $ZELVANOR_USER_REGISTRY and $ZELVANOR_MACHINE_REGISTRY name the\n"
    "settings files (default ~/.config/zelvanor/user.reg and\n"
    "/etc/zelvanor/machine.reg). Day files go to the LogFolder setting, else to\n"
    "the working directory.\n"
    "\n"
    "SIGTERM or SIGINT during a run ends its wait for the terminal: the run\n"
    "fails, and the lines it already has are saved to the day file.");

#ifdef Q_OS_UNIX
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Turns SIGTERM and SIGINT into a call of `stop` from the event loop that the
// run's wait serves. A second signal ends the program the usual way.
void stopOnSignals(QObject *owner, const std::function<void()> &stop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, stop] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        notifier->setEnabled(false);
        stop();
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
#endif

int collect(const QString &dayFileToProcess)
{
    QTextStream out(stdout);
    QTextStream errors(stderr);
    ConsolePrompts prompts;
    SystemClock clock;

    const auto registry = openSystemRegistry();
    SettingsStore settings(*registry);

    const QString path = settings.read(settings::databaseName);
    if (path.isEmpty()) {
        errors << "zelvanor-collect: no attendance database is set. Choose one in the "
                  "zelvanor window, or store its path as database_name in "
               << userRegistryFile() << Qt::endl;
        return 1;
    }

    QSqlDatabase db = addFirebirdConnection();
    try {
        ConnectDatabase(db, path, *registry, prompts);
    } catch (const ZvError &e) {
        // As at the window's start-up: the run goes on, its records reach
        // the day file, and the failed transfer makes the exit status 1.
        prompts.box(Prompts::Box::Error,
                    QStringLiteral("Greska u otvaranju baze: ") + path + QStringLiteral("!"));
        errors << e.text() << Qt::endl;
    }

    QtSerialLine line;
    Collector collector(settings, *registry, line, prompts, clock, kConnectionName);
    QObject::connect(&collector, &Collector::logMessage, [&](const QString &text) {
        out << statusLogLine(clock.now(), text) << Qt::endl;
    });
#ifdef Q_OS_UNIX
    stopOnSignals(&collector, [&collector] { collector.shutdown(); });
#endif

    bool ok = false;
    try {
        if (dayFileToProcess.isEmpty()) {
            collector.CollectLog();
            ok = collector.lastRunSucceeded();
        } else {
            collector.loadDayFile(dayFileToProcess);
            ok = collector.processLoadedLog();
        }
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, errorBoxText(errorText(e)));
    }
    db.close();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvanor-collect"));

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    const QCommandLineOption process(QStringLiteral("process"),
                                     QStringLiteral("Transfer the day file FILE into the database."),
                                     QStringLiteral("FILE"));
    parser.addOption(process);
    parser.process(app);
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "zelvanor-collect: unexpected argument "
                            << parser.positionalArguments().first() << "; see --help" << Qt::endl;
        return 1;
    }

    int status = 1;
    try {
        status = collect(parser.value(process));
    } catch (const std::exception &e) {
        QTextStream(stderr) << errorBoxText(errorText(e)) << Qt::endl;
    }
    QSqlDatabase::removeDatabase(kConnectionName);
    return status;
}
