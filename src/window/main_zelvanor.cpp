// The collector's window program.

#include "app/collector.h"
#include "app/collector_parts.h"
#include "app/command_line.h"
#include "app/error_box.h"
#include "app/output_channel.h"
#include "app/stop_signals.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/transfer_service.h"
#include "terminal/line.h"
#include "settings/settings_store.h"
#include "settings/system_registry.h"
#include "window/dialogs.h"
#include "window/mainwindow.h"
#include "window/qt_prompts.h"

#include <QApplication>
#include <QTextStream>
#include <QTranslator>

namespace {

const char kHelp[] =
    "Usage: zelvanor [Qt options]\n"
    "The window of the Zelvanor 4500 collector: downloads the terminal's records\n"
    "on its timer, on the \"Zelvanor\" command and on fetch requests from other\n"
    "workstations, saves them to the day file and transfers them into the\n"
    "attendance database.\n"
    "\n"
    "  -h, --help     Show this help and end, without opening the window.\n"
    "  -v, --version  Show the version and end.\n"
    "\n"
    "Settings: $ZELVANOR_USER_REGISTRY and $ZELVANOR_MACHINE_REGISTRY name the\n"
    "settings files (default ~/.config/zelvanor/user.reg and\n"
    "/etc/zelvanor/machine.reg); a file they name must exist.\n"
    "See zelvanor(1) and zelvanor-collect(1).\n";

} // namespace

int main(int argc, char *argv[])
{
    // Asked before the application exists: these answers need no display.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (asksFor(args, {QStringLiteral("-h"), QStringLiteral("--help"), QStringLiteral("-?")})) {
        QTextStream(stdout) << kHelp << exitStatusHelp() << Qt::endl;
        return kExitOk;
    }
    if (asksFor(args, {QStringLiteral("-v"), QStringLiteral("--version")})) {
        QTextStream(stdout) << versionLine(QStringLiteral("zelvanor")) << Qt::endl;
        return kExitOk;
    }
    if (const QString missing = missingSettingsFile(); !missing.isEmpty()) {
        printError(missing);
        return kExitUsage;
    }

    holdStopSignals();
    QApplication app(argc, argv);
    // Qt has taken its own options (-platform, -style ...); whatever is
    // left is nothing this program knows.
    if (const QStringList rest = QCoreApplication::arguments().mid(1); !rest.isEmpty()) {
        printError(QStringLiteral("zelvanor: unexpected argument ") + rest.first()
                   + QStringLiteral(". See --help."));
        return kExitUsage;
    }
    nameWindowProgram();

    // Qt's buttons and file dialogs in the system's language; where Qt has
    // no translation for it, this program's boxes still speak its own.
    QTranslator qtTexts;
    QtPrompts prompts(!installQtTranslation(qtTexts));
    const std::unique_ptr<Registry> registry = openSystemRegistry();
    // Ends after the database's owner: see ClientLibrary.
    fb::ClientLibrary client;
    Database database;

    SettingsStore settings(*registry);
    const std::unique_ptr<Line> line = makeTerminalLine();
    const std::unique_ptr<TransferService> transfer = makeTransferService(database);
    SystemClock clock;
    Collector collector(settings, *registry, *line, prompts, clock, *transfer);
    // The window keeps the connection and answers fetch requests from
    // other workstations, as the listening collector does.
    TMainForm window(collector, settings, *registry, database, prompts, clock);

    // A session that ends, or a stop from outside, closes like "Kraj rada".
    stopOnSignals(&window, [&window] { window.close(); });
    window.show();
    return app.exec();
}
