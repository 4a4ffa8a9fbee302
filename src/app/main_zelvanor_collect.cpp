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
    "Lines that a run could not transfer wait in zelvanor-collect.pending next\n"
    "to the day files, and the next run transfers them again with its own, as\n"
    "the window keeps them in its pane. Without a database set (database_name\n"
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
    "SIGTERM, SIGINT or SIGHUP during a run ends its wait for the terminal: the run\n"
    "fails, and the lines it already has are saved to the day file and kept\n"
    "for the next run.");

// Holds the lines that a run could not transfer until the next run, in
// the day files' form.
const QString kPendingFile = QStringLiteral("zelvanor-collect.pending");

// The first line of --listen, with the event names it listens for: a
// service's journal then shows what it waits for.
const QString kListeningText = QStringLiteral("Ceka se zahtev za ucitavanje log-a (%1)");


// Keeps what the run left in the pane for the next run, or forgets the
// pending lines when there is nothing left. A failure is reported in an
// error box and gives false.
bool keepPending(const QString &path, const QStringList &pane, Prompts &prompts)
{
    if (pane.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        prompts.box(Prompts::Box::Error, QStringLiteral("Cannot remove file \"%1\".").arg(path));
        return false;
    }
    const QString failure = writeDayLines(path, pane);
    if (failure.isEmpty())
        return true;
    prompts.box(Prompts::Box::Error, QStringLiteral("Cannot write file \"%1\". %2.").arg(path, failure));
    return false;
}

// One run over the lines that earlier runs could not transfer, as the
// window's pane keeps them from run to run. What the run leaves is kept
// also when it raises.
bool collectWithPending(Collector &collector, const QString &pendingPath, Prompts &prompts)
{
    if (QFile::exists(pendingPath))
        collector.restorePane(readDayFile(pendingPath));
    std::exception_ptr failure;
    try {
        collector.CollectLog();
    } catch (...) {
        failure = std::current_exception();
    }
    const bool kept = keepPending(pendingPath, collector.pane(), prompts);
    if (failure)
        std::rethrow_exception(failure);
    return kept && collector.lastRunSucceeded();
}

// The database of the settings with the events that ask for a collection,
// opened as the window opens it at start-up; a failure is printed and the
// program goes on without it.
void openForListening(Database &database, const SettingsStore &settings, Prompts &prompts,
                      QTextStream &errors)
{
    database.requireDriver();
    database.setEventNames(eventNamesOf(settings.read(settings::events)));
    const QString path = settings.read(settings::databaseName);
    if (path.isEmpty())
        return;
    if (const std::optional<QString> reason = openAtStartUp(database, path, prompts))
        errors << *reason << Qt::endl;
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
    print(kListeningText.arg(database.eventNames().join(QStringLiteral(", "))));

    // What a run could not transfer stays in the pane for the next run, and
    // in the pending file for the next start.
    const QString pendingPath =
        QDir(dayFileFolder(settings.read(settings::logFolder))).filePath(kPendingFile);
    if (QFile::exists(pendingPath))
        collector.restorePane(readDayFile(pendingPath));
    QObject::connect(&collector, &Collector::runFinished,
                     [&] { keepPending(pendingPath, collector.pane(), prompts); });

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
        if (const std::optional<QString> reason = openAtStartUp(database, path, prompts))
            errors << *reason << Qt::endl;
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
            const QString folder = dayFileFolder(settings.read(settings::logFolder));
            ok = collectWithPending(collector, QDir(folder).filePath(kPendingFile), prompts);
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
