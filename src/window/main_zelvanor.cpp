// The collector's window program.

#include "app/collector.h"
#include "app/error_box.h"
#include "app/fetch_requests.h"
#include "app/stop_signals.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/remote_fetch.h"
#include "settings/settings_store.h"
#include "settings/system_registry.h"
#include "terminal/qt_serial_line.h"
#include "window/dialogs.h"
#include "window/mainwindow.h"
#include "window/qt_prompts.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    holdStopSignals();
    QApplication app(argc, argv);
    nameWindowProgram();

    // Qt's buttons and file dialogs in the system's language; where Qt has
    // no translation for it, this program's boxes still speak its own.
    QTranslator qtTexts;
    QtPrompts prompts(!installQtTranslation(qtTexts));
    const std::unique_ptr<Registry> registry = openSystemRegistry();
    Database database(*registry, prompts);
    // Without the database driver the window still collects into day files;
    // start-up then reports that the database did not open.
    guarded(prompts, [&database] { database.requireDriver(); });

    SettingsStore settings(*registry);
    QtSerialLine line;
    SystemClock clock;
    Collector collector(settings, *registry, line, prompts, clock, transferInto(database));
    TMainForm window(collector, settings, *registry, database, prompts, clock);

    // Other workstations ask for a collection by posting a database event.
    FetchRequests requests(collector, prompts,
                           [&database, &clock] { answerFetch(database, clock.now()); });
    QObject::connect(&requests, &FetchRequests::logMessage, &window, &TMainForm::AddLogMessage);
    QObject::connect(&database, &Database::eventPosted, &window, [&](const QString &name) {
        guarded(prompts, [&] { requests.SIBfibEventAlerter1EventAlert(name); });
    });

    // A session that ends, or a stop from outside, closes like "Kraj rada".
    stopOnSignals(&window, [&window] { window.close(); });
    window.show();
    return app.exec();
}
