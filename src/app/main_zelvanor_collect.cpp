// zelvanor-collect: one collection run without a window, for cron, systemd
// timers and integrators' scripts, or (--listen) a service that collects on
// its timer and on the database's fetch requests. It uses the same settings,
// day files and database as the zelvanor window.

#include "app/collector.h"
#include "app/collector_parts.h"
#include "app/command_line.h"
#include "app/connection_keeper.h"
#include "app/console_prompts.h"
#include "app/error_box.h"
#include "app/health_check.h"
#include "app/listening.h"
#include "app/output_channel.h"
#include "app/service_notify.h"
#include "app/process_file.h"
#include "app/startup.h"
#include "app/status_log.h"
#include "app/stop_signals.h"
#include "app/sys_pass_store.h"
#include "core/clock.h"
#include "core/error.h"
#include "dayfile/dayfile.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "db/remote_fetch.h"
#include "settings/port_override.h"
#include "db/transfer.h"
#include "db/transfer_service.h"
#include "terminal/line.h"
#include "settings/settings_store.h"
#include "settings/system_registry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <optional>

namespace {

// The ports --port accepts, as Windows numbers its serial ports.
constexpr int kHighestPort = 255;

const QString kDescription = QStringLiteral(
    "Collects the records of the Zelvanor 4500 terminal once, without a window.\n"
    "\n"
    "Without options: downloads every record the terminal holds, appends them to\n"
    "the day file and transfers them into the attendance database, as the\n"
    "\"Zelvanor\" command of the zelvanor window does, with the same settings.\n"
    "Each status-log line goes to standard output as the window shows it; the\n"
    "text of an error or warning box goes to standard error.\n"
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
    "With --check: prints the effective settings, each with the file it came\n"
    "from (sys_pass only as set or not set), then one line for each check: the\n"
    "settings files, the port (present and free, or a tcp:// device reachable),\n"
    "the database (opens with the stored login, has its indexes) and the time\n"
    "of the last successful run. Status 0 when every check passed, 1 otherwise.\n"
    "\n"
    "With --port N (or COM<N>): uses port COM<N> and its device, Ports\\COM<N>,\n"
    "instead of the COMPort setting, for this process only; each terminal of a\n"
    "host gets a listener of its own this way (zelvanor-listen@COM3 runs\n"
    "--listen --port COM3). The journal, its lock and the time of the last run\n"
    "are the port's, so listeners on different ports share the day files and\n"
    "the database. A device tcp://HOST:PORT reaches a terminal behind a serial\n"
    "device server in raw TCP server mode.\n"
    "\n"
    "With --set-password: reads the SYSDBA password from standard input (not\n"
    "echoed on a terminal) and stores it scrambled in sys_pass of the machine\n"
    "settings file. A password longer than 8 characters, or with a character\n"
    "the stored form cannot hold, is refused with status 2.\n"
    "\n"
    "Status lines go to standard output, errors to standard error; under\n"
    "systemd, error lines carry the journal's priority (\"<3>\").\n"
    "Exit status: 0 success, 1 the run failed, 2 bad usage or settings (for\n"
    "one, a settings file named in the environment that does not exist).\n"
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

// A database that did not open: its reason, and where to set the password
// when the server refused a login that had none.
void reportOpenFailure(const QString &failure, const Registry &registry)
{
    printError(failure);
    if (const QString hint = loginHint(registry, failure, machineRegistryFile()); !hint.isEmpty())
        printError(hint);
}

QString portName(const SettingsStore &settings)
{
    return QStringLiteral("COM%1").arg(settings.read(settings::comPort));
}

// A database that did not open at start: the box's text, then the reason.
void reportStartFailure(const QString &path, const QString &failure, Prompts &prompts,
                        const Registry &registry)
{
    prompts.box(Prompts::Box::Error, openFailedText(path));
    reportOpenFailure(failure, registry);
}

// Opens the database on `path` and waits for the answer in the event loop,
// before the run starts; a one-shot run has nothing else to do meanwhile.
DatabaseReply openAndWait(Database &database, const QString &path, Registry &registry,
                          Prompts &prompts)
{
    fb::Login login;
    try {
        login = storedLogin(path, registry, prompts);
    } catch (const std::exception &e) {
        return {false, errorText(e)};
    }
    // The open is bounded by kConnectBound and kPingBound: the answer comes.
    DatabaseReply answer{false, operatorText(Text::DatabaseNotResponding)};
    database.open(login, QCoreApplication::instance(), [&answer](const DatabaseReply &reply) {
        answer = reply;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return answer;
}

// Tells the service manager what the keeper is doing: ready once the
// events are registered.
void notifyManager(ConnectionKeeper::State state)
{
    if (state == ConnectionKeeper::State::Listening)
        notifyListening();
    else if (state == ConnectionKeeper::State::Lost)
        notifyReconnecting();
}

// The port of --port: 3 or COM3 (the instance name of a listener's unit).
std::optional<int> portNumber(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(?:COM)?([0-9]{1,3})$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text);
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (number < 1 || number > kHighestPort)
        return std::nullopt;
    return number;
}

// This machine's settings, with COMPort as the command line names it.
std::unique_ptr<Registry> openRegistry(std::optional<int> comPort)
{
    std::unique_ptr<Registry> registry = openSystemRegistry();
    if (comPort)
        registry = std::make_unique<PortOverride>(std::move(registry), *comPort);
    return registry;
}

// --listen: collects on the timer and on every fetch request until a stop
// signal; 0 when it ended that way.
int listen(QCoreApplication &app, std::optional<int> comPort)
{
    QTextStream out(stdout);
    ConsolePrompts prompts;
    SystemClock clock;
    const auto registry = openRegistry(comPort);
    SettingsStore settings(*registry);

    Database database;
    const std::unique_ptr<Line> line = makeTerminalLine();
    const std::unique_ptr<TransferService> transfer = makeTransferService(database);
    Collector collector(settings, *registry, *line, prompts, clock, *transfer);
    const auto print = [&](const QString &text) {
        out << statusLogLine(clock.now(), text) << Qt::endl;
    };
    QObject::connect(&collector, &Collector::logMessage, print);

    // Heard and answered as the window hears and answers them.
    const QStringList events = eventNamesOf(settings.read(settings::events));
    Listening listening(collector, database, prompts, clock,
                        loginFromSettings(settings, *registry, prompts), events);
    QObject::connect(&listening, &Listening::logMessage, print);
    ConnectionKeeper &keeper = listening.keeper();
    // Only once the events are registered does the service hear requests.
    QObject::connect(&keeper, &ConnectionKeeper::listening, [&] {
        print(operatorText(Text::Listening, {events.join(QStringLiteral(", "))}));
    });
    QObject::connect(&keeper, &ConnectionKeeper::stateChanged, &notifyManager);
    QObject::connect(&keeper, &ConnectionKeeper::openFailed, [&](const QString &failure) {
        reportStartFailure(settings.read(settings::databaseName), failure, prompts, *registry);
    });
    const QString state = stateFolder(dayFileFolder(settings.read(settings::logFolder)));
    QObject::connect(&collector, &Collector::runFinished, [&](bool ok) {
        if (ok)
            recordSuccessfulRun(state, portName(settings), clock.now());
    });
    // What runs before this one took off the terminal and did not transfer
    // comes back into the pane, for the next run.
    adoptOldPendingFile(collector, dayFileFolder(settings.read(settings::logFolder)));
    collector.recoverJournal();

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
        listening.stop();
        collector.shutdown();
    });
    listening.start();
    // Without a database set there is nothing to register: the service
    // collects on its timer only, and is ready at once.
    if (keeper.state() == ConnectionKeeper::State::Idle)
        notifyWithoutDatabase();
    app.exec();
    // The owner closes the connection as it ends, within its bound.
    return 0;
}

int collect(const QString &dayFileToProcess, std::optional<int> comPort)
{
    QTextStream out(stdout);
    ConsolePrompts prompts;
    SystemClock clock;

    const auto registry = openRegistry(comPort);
    SettingsStore settings(*registry);

    const QString path = settings.read(settings::databaseName);
    Database database;

    const std::unique_ptr<Line> line = makeTerminalLine();
    const std::unique_ptr<TransferService> transfer = makeTransferService(database);
    Collector collector(settings, *registry, *line, prompts, clock, *transfer);
    QObject::connect(&collector, &Collector::logMessage, [&](const QString &text) {
        out << statusLogLine(clock.now(), text) << Qt::endl;
    });
    stopOnSignals(&collector, [&collector] { collector.shutdown(); });

    bool ok = false;
    bool opened = path.isEmpty();
    try {
        // The port's journal is claimed first: a second collector on the
        // port fails at once, before it opens anything.
        if (dayFileToProcess.isEmpty()) {
            adoptOldPendingFile(collector, dayFileFolder(settings.read(settings::logFolder)));
            collector.recoverJournal();
        }
        // Without a database set there is nothing to open: the run collects
        // into the day file and its transfer says that no database is set.
        // A failure makes the transfer fail, and with it the exit status.
        if (!path.isEmpty()) {
            const DatabaseReply open = openAndWait(database, path, *registry, prompts);
            opened = open.ok;
            if (!opened)
                reportStartFailure(path, open.reason, prompts, *registry);
        }
        if (dayFileToProcess.isEmpty()) {
            // The run goes on in the event loop; its end, or a stop signal
            // that ended it, ends the loop.
            QObject::connect(&collector, &Collector::runFinished, QCoreApplication::instance(),
                             &QCoreApplication::quit, Qt::QueuedConnection);
            QObject::connect(&collector, &Collector::stopped, QCoreApplication::instance(),
                             &QCoreApplication::quit, Qt::QueuedConnection);
            collector.CollectLog();
            QCoreApplication::exec();
            ok = collector.lastRunSucceeded();
        } else {
            // Read and transferred a piece at a time: a file of any size
            // fits in memory.
            const ProcessTarget target{path, dayFileFolder(settings.read(settings::logFolder)),
                                       clock.now().date()};
            const ChunkTransfer transfer = [&](const QStringList &lines, const StatusLog &log,
                                               TransferReport &report) {
                return transferAndWait(database, lines, path, log, &report);
            };
            const StatusLog print = [&](const QString &text) {
                out << statusLogLine(clock.now(), text) << Qt::endl;
            };
            ok = processDayFile(dayFileToProcess, target, transfer, print, prompts,
                                transferChunkLines);
        }
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, errorBoxText(errorText(e)));
    }
    // A run with nothing to transfer never touches the database: one that
    // did not open is still a failure for whoever watches the status.
    if (!opened)
        ok = false;
    if (ok && dayFileToProcess.isEmpty())
        recordSuccessfulRun(stateFolder(dayFileFolder(settings.read(settings::logFolder))),
                            portName(settings), clock.now());
    return ok ? kExitOk : kExitFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    holdStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvanor-collect"));
    QCoreApplication::setApplicationVersion(projectVersion());

    QCommandLineParser parser;
    parser.setApplicationDescription(kDescription);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption process(QStringLiteral("process"),
                                     QStringLiteral("Transfer the day file FILE into the database."),
                                     QStringLiteral("FILE"));
    parser.addOption(process);
    const QCommandLineOption listening(
        QStringLiteral("listen"),
        QStringLiteral("Stay connected: collect every LogInterval and on every fetch request."));
    parser.addOption(listening);
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Check the settings, the port and the database."));
    parser.addOption(check);
    const QCommandLineOption setPassword(
        QStringLiteral("set-password"),
        QStringLiteral("Store the database password read from standard input."));
    parser.addOption(setPassword);
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Use port COM<N> instead of the COMPort setting (N or COM<N>, N from 1 "
                       "to %1).")
            .arg(kHighestPort),
        QStringLiteral("N"));
    parser.addOption(port);

    const auto usage = [](const QString &text) {
        printError(QStringLiteral("zelvanor-collect: ") + text + QStringLiteral(" See --help."));
        return kExitUsage;
    };
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(kExitOk);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    const int modes = int(parser.isSet(listening)) + int(parser.isSet(process))
                      + int(parser.isSet(check)) + int(parser.isSet(setPassword));
    if (modes > 1)
        return usage(QStringLiteral("--listen, --process, --check and --set-password exclude each other."));
    std::optional<int> comPort;
    if (parser.isSet(port)) {
        comPort = portNumber(parser.value(port));
        if (!comPort)
            return usage(QStringLiteral("--port needs a port from 1 to %1, as 3 or COM3.")
                             .arg(kHighestPort));
        if (parser.isSet(setPassword))
            return usage(QStringLiteral("--port does not go with --set-password."));
    }
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument ") + parser.positionalArguments().first() + u'.');
    if (const QString missing = missingSettingsFile(); !missing.isEmpty()) {
        printError(missing);
        return kExitUsage;
    }

    // Every mode's database owner ends before this: see ClientLibrary.
    fb::ClientLibrary client;
    int status = kExitFailed;
    try {
        if (parser.isSet(check))
            status = runHealthCheck(comPort) ? kExitOk : kExitFailed;
        else if (parser.isSet(setPassword))
            status = setPasswordCommand();
        else
            status = parser.isSet(listening) ? listen(app, comPort)
                                             : collect(parser.value(process), comPort);
    } catch (const std::exception &e) {
        printError(errorBoxText(errorText(e)));
    }
    return status;
}
