#include "app/collector.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/prompts.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "db/transfer.h"
#include "settings/serial_devices.h"
#include "settings/settings_store.h"
#include "terminal/paket.h"
#include "terminal/serial_line.h"

#include <exception>
#include <utility>

namespace {

const QString kConnecting = QStringLiteral("Uspostavljanje veze u toku...");
const QString kOpened = QStringLiteral("Veza uspesno uspostavljena!");
const QString kClosed = QStringLiteral("Veza uspesno prekinuta!");
const QString kClosing = QStringLiteral("Prenos podataka zavrsen. Poslat signal za prekid veze...");
const QString kErrorLead = QStringLiteral("GRESKA: ");
const QString kRunFailed = QStringLiteral("Greska: prenos podataka nije uspeo!");
const QString kCleared = QStringLiteral("Log obrisan!");
const QString kEndMarkerTail = QStringLiteral(": Nema vise podataka...");

PortSettings portSettings(const SettingsStore &settings, const Registry &registry)
{
    PortSettings port;
    port.device = serialDevice(registry, settings.read(settings::comPort));
    port.baud = 19200;

    const int dataBits = settings.read(settings::dataBits);
    port.dataBits = dataBits >= 5 && dataBits <= 8 ? dataBits : 8;

    switch (settings.read(settings::stopBits)) {
    case 1: port.stopBits = PortSettings::StopBits::One; break;
    case 2: port.stopBits = PortSettings::StopBits::Two; break;
    default: port.stopBits = PortSettings::StopBits::OneAndHalf; break;
    }

    port.parity = settings.read(settings::parity) == 1 ? PortSettings::Parity::Even
                                                       : PortSettings::Parity::None;
    return port;
}

} // namespace

// Marks the collector busy for one command. However the command ends, the
// busy state ends with it, a shutdown asked for meanwhile completes, and a
// trigger still remembered is dropped: a command that ends normally has
// run it before.
class Collector::BusyScope
{
public:
    explicit BusyScope(Collector &collector)
        : m_collector(collector)
    {
        m_collector.m_busy = true;
    }
    ~BusyScope()
    {
        m_collector.m_busy = false;
        m_collector.m_pending = false;
        if (m_collector.m_stopping)
            Q_EMIT m_collector.stopped();
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    Collector &m_collector;
};

Collector::Collector(SettingsStore &settings, Registry &registry, SerialLine &line,
                     Prompts &prompts, const Clock &clock, LogTransfer transfer,
                     QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registry(registry)
    , m_line(line)
    , m_prompts(prompts)
    , m_clock(clock)
    , m_transfer(std::move(transfer))
{
    m_line.onOpened = [this] { note(kOpened); };
    m_line.onClosed = [this] { note(kClosed); };
}

void Collector::CollectLog()
{
    if (m_stopping)
        return;
    if (m_busy) {
        m_pending = true;
        return;
    }

    // A run that raises (an unreadable day file) still ends the busy state;
    // its error goes on to the caller.
    const BusyScope busy(*this);
    do {
        m_pending = false;
        m_lastRunSucceeded = false;
        Q_EMIT runStarted();
        bool ok = false;
        try {
            ok = runOnce();
        } catch (...) {
            Q_EMIT runFinished(false);
            throw;
        }
        m_lastRunSucceeded = ok;
        Q_EMIT runFinished(ok);
    } while (m_pending && !m_stopping);
}

bool Collector::runOnce()
{
    setLogLoaded(false);
    bool ok = true;
    note(kConnecting);

    const PortSettings port = portSettings(m_settings, m_registry);
    if (m_line.isOpen())
        m_line.close();

    try {
        m_line.open(port);
        // Opening ends a cancel made before it; one asked for while the
        // run was still setting up must hold for this download too.
        if (m_stopping)
            m_line.cancelWait();
        int records = 0;
        DownloadRecords(m_line, [this, &records](const QString &record) {
            appendToPane(record);
            Q_EMIT recordsArrived(++records);
        });
        appendToPane(shortDateLongTime(m_clock.now()) + kEndMarkerTail);
    } catch (const std::exception &e) {
        note(kErrorLead + errorText(e));
        ok = false;
    }

    if (m_line.isOpen()) {
        note(kClosing);
        m_line.close();
    }
    // The lines are saved before the box: an operator may leave it up for
    // hours, and a session that ends meanwhile must not take them along. A
    // run that a shutdown ended shows no box at all; the status log already
    // says why it failed.
    std::exception_ptr saveFailure;
    try {
        saveDayFile();
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (!ok && !m_stopping)
        m_prompts.box(Prompts::Box::Error, kRunFailed);
    if (saveFailure)
        std::rethrow_exception(saveFailure);

    if (ok)
        ok = TransferLog();
    if (ok) {
        resetPane({});
        note(kCleared);
    }
    return ok;
}

void Collector::shutdown()
{
    m_stopping = true;
    m_pending = false;
    if (m_busy) {
        m_line.cancelWait();
        return;
    }
    if (m_line.isOpen())
        m_line.close();
    Q_EMIT stopped();
}

void Collector::saveDayFile()
{
    const SaveResult result = ::saveDayFile(dayFileFolder(m_settings.read(settings::logFolder)),
                                            m_clock.now().date(), m_pane);
    note(result.statusLine);
}

bool Collector::refuseWhileBusy()
{
    if (m_busy)
        note(kBusyText);
    return m_busy;
}

bool Collector::TransferLog()
{
    // The transfer's status lines serve the event loop, where a command may
    // change the pane; the transfer goes through the pane as it was.
    const QStringList lines = m_pane;
    return m_transfer(lines, m_settings.read(settings::databaseName),
                      [this](const QString &text) { note(text); });
}

bool Collector::loadDayFile(const QString &path)
{
    if (refuseWhileBusy())
        return false;
    const QStringList lines = readDayFile(path);
    setLogLoaded(true);
    resetPane(lines);
    note(loadedStatusLine(path));
    return true;
}

bool Collector::processLoadedLog()
{
    if (!m_logLoaded)
        return true;
    if (refuseWhileBusy())
        return false;
    bool ok = false;
    bool triggered = false;
    {
        // Its status lines and boxes serve the event loop: a run started
        // there would have its kept lines erased by the reset below.
        const BusyScope busy(*this);
        ok = TransferLog();
        if (ok) {
            note(operatorText(Text::LoadedLogTransferred));
            m_prompts.box(Prompts::Box::Information, operatorText(Text::LoadedLogTransferred));
        } else {
            m_prompts.box(Prompts::Box::Error, operatorText(Text::LoadedLogNotTransferred));
        }
        resetPane({});
        note(operatorText(Text::LoadedLogCleared));
        triggered = m_pending;
    }
    if (triggered)
        CollectLog();
    return ok;
}

void Collector::clearPane()
{
    if (!refuseWhileBusy())
        resetPane({});
}

void Collector::restorePane(const QStringList &lines)
{
    resetPane(lines);
}

void Collector::appendToPane(const QString &line)
{
    m_pane.append(line);
    Q_EMIT paneLineAppended(line);
}

void Collector::resetPane(const QStringList &lines)
{
    m_pane = lines;
    Q_EMIT paneReset();
}

void Collector::setLogLoaded(bool loaded)
{
    m_logLoaded = loaded;
    Q_EMIT processLogEnabledChanged(loaded);
}

void Collector::note(const QString &text)
{
    Q_EMIT logMessage(text);
}
