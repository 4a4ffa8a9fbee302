// zelvanor-collect: one collection run without a window, for cron, systemd
// timers and integrators' scripts, or (--listen) a service that collects on
// its timer and on the database's fetch requests. It uses the same settings,
// day files and database as the zelvanor window.

#include "app/collector.h"
#include "app/connection_keeper.h"
#include "app/console_prompts.h"
#include "app/error_box.h"
#include "app/fetch_requests.h"
#include "app/startup.h"
#include "app/status_log.h"
#include "app/stop_signals.h"
#include "core/clock.h"
#include "core/error.h"
#include "dayfile/dayfile.h"
#include "db/database.h"
#include "db/remote_fetch.h"
#include "settings/settings_store.h"
#include "settings/system_registry.h"
#include "terminal/qt_serial_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QTimer>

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
    "Every record is written to a journal next to the day files, named after\n"
    "the port (zelvanor-COM2.journal), before the next one is asked for. Lines\n"
    "that a run could not transfer stay there, and the next run, of this\n"
    "program or of the window, transfers them again with its own; lines that\n"
    "a crash cut off come back the same way. Without a database set (database_name\n"
    "empty) the records go to the day file only; the run says so and succeeds,\n"
    "as in the window.\n"
    "\n"
    "With --process FILE: loads that day file and transfers it into the\n"
    "database, as \"Ucitaj log\" followed by \"Procesiraj log\".\n"
    "\n"
    "With --listen: stays connected, like the window without its widgets. It\n"
    "collects every LogInterval milliseconds (0: never on its own) and for\n"
    "every fetch request another workstation posts as a database event (the\n"
    "Events setting, default ZV_LOG_FETCH), one run at a time, and answers each\n"
    "request once its run has ended. A database that went away is opened again.\n"
    "SIGTERM, SIGINT or SIGHUP end it with status 0 once a run in progress has\n"
    "saved its lines.\n"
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
    "SIGTERM, SIGINT or SIGHUP during a run lets the record on its way arrive\n"
    "and asks for no more: the run fails, and the lines it already has are\n"
    "saved to the day file and kept for the next run. SIGPIPE is ignored.");

// Earlier versions kept the lines of a failed transfer in one file for
// every port; they are in the day file already. The first run after the
// update takes them into its journal, which transfers them.
void adoptOldPendingFile(Collector &collector, const QString &folder)
{
    const QString pending = QDir(folder).filePath(QStringLiteral("zelvanor-collect.pending"));
    if (!QFile::exists(pending))
        return;
    collector.adoptKeptLines(readDayFile(pending));
    QFile::remove(pending);
}

// The first line of --listen, with the event names it listens for: a
// service's journal then shows what it waits for.

// The database of the settings with the events that ask for a collection,
// opened as the window opens it at start-up; a failure is printed and the
// program goes on without it, opening it again once it can.
void openForListening(Database &database, const SettingsStore &settings, Prompts &prompts,
                      QTextStream &errors)
{
    database.requireDriver();
    database.setEventNames(eventNamesOf(settings.read(settings::events)));
    const QString path = settings.read(settings::databaseName);
    if (path.isEmpty())
        return;
    if (const StartUpOpen open = openAtStartUp(database, path, prompts); !open.opened)
        errors << open.failure << Qt::endl;
}

// --listen: collects on the timer and on every fetch request until a stop
// signal; 0 when it ended that way.
int listen(QCoreApplication &app)
{
    QTextStream out(stdout);
    QTextStream errors(stderr);
    ConsolePrompts prompts;
    SystemClock clock;
    const auto registry = openSystemRegistry();
    SettingsStore settings(*registry);

    Database database(*registry, prompts);
    openForListening(database, settings, prompts, errors);

    QtSerialLine line;
    Collector collector(settings, *registry, line, prompts, clock, transferInto(database));
    const auto print = [&](const QString &text) {
        out << statusLogLine(clock.now(), text) << Qt::endl;
    };
    QObject::connect(&collector, &Collector::logMessage, print);
    print(operatorText(Text::Listening, {database.eventNames().join(QStringLiteral(", "))}));
    // What runs before this one took off the terminal and did not transfer
    // comes back into the pane, for the next run.
    adoptOldPendingFile(collector, dayFileFolder(settings.read(settings::logFolder)));
    collector.recoverJournal();

    FetchRequests requests(collector, prompts,
                           [&database, &clock] { answerFetch(database, clock.now()); });
    QObject::connect(&requests, &FetchRequests::logMessage, print);
    QObject::connect(&database, &Database::eventPosted, &collector, [&](const QString &name) {
        guarded(prompts, [&] { requests.SIBfibEventAlerter1EventAlert(name); });
    });
    ConnectionKeeper keeper(collector, database);
    QObject::connect(&keeper, &ConnectionKeeper::logMessage, print);

    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &collector,
                     [&] { guarded(prompts, [&] { collector.CollectLog(); }); });
    if (const int interval = settings.read(settings::logInterval); interval > 0)
        timer.start(interval);

    // The loop ends once a run in progress has ended and saved its lines.
    QObject::connect(&collector, &Collector::stopped, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    stopOnSignals(&collector, [&] {
        timer.stop();
        collector.shutdown();
    });
    app.exec();
    database.close();
    return 0;
}

int collect(const QString &dayFileToProcess)
{
    QTextStream out(stdout);
    QTextStream errors(stderr);
    ConsolePrompts prompts;
    SystemClock clock;

    const auto registry = openSystemRegistry();
    SettingsStore settings(*registry);

    // Without a database set there is nothing to open: the run collects
    // into the day file and its transfer says that no database is set.
    const QString path = settings.read(settings::databaseName);
    Database database(*registry, prompts);
    database.requireDriver();
    if (!path.isEmpty()) {
        // A failure makes the transfer fail, and with it the exit status.
        if (const StartUpOpen open = openAtStartUp(database, path, prompts); !open.opened)
            errors << open.failure << Qt::endl;
    }

    QtSerialLine line;
    Collector collector(settings, *registry, line, prompts, clock, transferInto(database));
    QObject::connect(&collector, &Collector::logMessage, [&](const QString &text) {
        out << statusLogLine(clock.now(), text) << Qt::endl;
    });
    stopOnSignals(&collector, [&collector] { collector.shutdown(); });

    bool ok = false;
    try {
        if (dayFileToProcess.isEmpty()) {
            adoptOldPendingFile(collector, dayFileFolder(settings.read(settings::logFolder)));
            collector.recoverJournal();
            collector.CollectLog();
            ok = collector.lastRunSucceeded();
        } else {
            collector.loadDayFile(dayFileToProcess);
            ok = collector.processLoadedLog();
        }
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, errorBoxText(errorText(e)));
    }
    database.close();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    holdStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvanor-collect"));

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    const QCommandLineOption process(QStringLiteral("process"),
                                     QStringLiteral("Transfer the day file FILE into the database."),
                                     QStringLiteral("FILE"));
    parser.addOption(process);
    const QCommandLineOption listening(
        QStringLiteral("listen"),
        QStringLiteral("Stay connected: collect every LogInterval and on every fetch request."));
    parser.addOption(listening);
    parser.process(app);
    if (parser.isSet(listening) && parser.isSet(process)) {
        QTextStream(stderr) << "zelvanor-collect: --listen and --process exclude each other"
                            << Qt::endl;
        return 1;
    }
    if (!parser.positionalArguments().isEmpty()) {
        QTextStream(stderr) << "zelvanor-collect: unexpected argument "
                            << parser.positionalArguments().first() << "; see --help" << Qt::endl;
        return 1;
    }

    int status = 1;
    try {
        status = parser.isSet(listening) ? listen(app) : collect(parser.value(process));
    } catch (const std::exception &e) {
        QTextStream(stderr) << errorBoxText(errorText(e)) << Qt::endl;
    }
    return status;
}
