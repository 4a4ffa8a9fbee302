#include "app/collector.h"

#include "app/set_aside_file.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/prompts.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "dayfile/journals.h"
#include "db/transfer.h"
#include "settings/serial_devices.h"
#include "settings/settings_store.h"
#include "terminal/paket.h"
#include "terminal/serial_line.h"

#include <exception>
#include <utility>

namespace {

QString portName(const SettingsStore &settings)
{
    return QStringLiteral("COM%1").arg(settings.read(settings::comPort));
}

PortSettings portSettings(const SettingsStore &settings, const Registry &registry)
{
    PortSettings port;
    const int comPort = settings.read(settings::comPort);
    port.name = QStringLiteral("COM%1").arg(comPort);
    port.device = serialDevice(registry, comPort);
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
        m_collector.setPhase(Phase::Idle);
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
    m_line.onOpened = [this] { note(Text::Connected); };
    m_line.onClosed = [this] { note(Text::Disconnected); };
}

Collector::~Collector() = default;

Journal &Collector::journal()
{
    const QString path = journalPath(dayFileFolder(m_settings.read(settings::logFolder)),
                                     portName(m_settings));
    // A journal that still holds lines stays in use until they are gone,
    // even when the settings have moved the folder or the port meanwhile.
    if (!m_journal || (m_journal->path() != path && m_journal->lines().isEmpty()))
        m_journal = std::make_unique<Journal>(path);
    return *m_journal;
}

void Collector::adoptKeptLines(const QStringList &lines)
{
    journal().addSaved(lines);
}

void Collector::recoverJournal()
{
    Journal &kept = journal();
    // The journals of other ports left in the folder join this one.
    const QStringList notes = recoverJournals(kept, m_clock.now().date());
    if (kept.lines().isEmpty()) {
        for (const QString &text : notes)
            note(text);
        return;
    }
    m_pane = kept.lines();
    m_saved = kept.savedCount();
    m_journalStart = 0;
    Q_EMIT paneReset();
    for (const QString &text : notes)
        note(text);
    if (m_saved < m_pane.size())
        note(saveFrom(m_saved).statusLine);
}

void Collector::CollectLog()
{
    if (m_stopping)
        return;
    if (m_busy) {
        if (!std::exchange(m_pending, true)) {
            note(operatorText(Text::TriggerRemembered));
            Q_EMIT triggerRemembered();
        }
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
    setPhase(Phase::Connecting);
    note(Text::Connecting);

    const PortSettings port = portSettings(m_settings, m_registry);
    if (m_line.isOpen())
        m_line.close();

    try {
        // A record the terminal hands out cannot be taken back: nothing is
        // asked for unless its line can be kept.
        journal().open();
        const QString unwritable = dayFileUnwritable(dayFileFolder(m_settings.read(settings::logFolder)),
                                                     m_clock.now().date());
        if (!unwritable.isEmpty())
            throw ZvError(ErrorKind::File, unwritable);
        m_line.open(port);
        setPhase(Phase::Downloading);
        download();
    } catch (const std::exception &e) {
        note(operatorText(Text::ErrorLead) + errorText(e));
        ok = false;
    }

    if (m_line.isOpen()) {
        note(Text::Closing);
        m_line.close();
    }
    // The lines are saved before the box: an operator may leave it up for
    // hours, and a session that ends meanwhile must not take them along. A
    // run that a shutdown ended shows no box at all; the status log already
    // says why it failed.
    // Only the lines no run has saved yet go to the day file.
    std::exception_ptr saveFailure;
    try {
        note(saveFrom(m_saved).statusLine);
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (!ok && !m_stopping)
        m_prompts.box(Prompts::Box::Error, operatorText(Text::RunFailed));
    if (saveFailure)
        std::rethrow_exception(saveFailure);

    if (ok) {
        setPhase(Phase::Transferring);
        ok = TransferLog();
    }
    // Lines that are not in the day file yet stay in the pane and the
    // journal, so the next run saves them.
    if (ok && m_saved < m_pane.size())
        ok = false;
    if (ok) {
        resetPane({});
        note(Text::PaneCleared);
    }
    return ok;
}

void Collector::download()
{
    // A stop lets the response in flight complete (ReceivePaket), keeps its
    // record, and then asks for no further one.
    if (m_stopping)
        throw ZvError(Text::ReceptionCancelled);
    int records = 0;
    DownloadRecords(m_line, [this, &records](const QString &record) {
        appendRunLine(record);
        Q_EMIT recordsArrived(++records);
        if (m_stopping)
            throw ZvError(Text::ReceptionCancelled);
    });
    appendRunLine(shortDateLongTime(m_clock.now()) + operatorText(Text::EndMarkerTail));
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
    note(saveFrom(0).statusLine);
}

SaveResult Collector::saveFrom(qsizetype from)
{
    AppendHooks hooks;
    // The journal learns where its unsaved lines go, so that after a crash
    // in the middle of the append it can tell which of them arrived.
    const qsizetype firstUnsaved = m_journal ? m_journalStart + m_journal->savedCount() : 0;
    const bool journalled = m_journal && firstUnsaved >= from
                            && m_journal->savedCount() < m_journal->lines().size();
    if (journalled) {
        hooks.beforeWrite = [&](const QString &path, qint64 offset) {
            m_journal->appending(path, offset + dayTextSize(m_pane.mid(from, firstUnsaved - from)));
        };
        hooks.afterSync = [&] {
            // The lines are in the day file; a mark that cannot be written
            // is made up for by the recovery, which looks there.
            try {
                m_journal->appended();
            } catch (const ZvError &) {
            }
        };
    }
    const SaveResult result = ::saveDayFile(dayFileFolder(m_settings.read(settings::logFolder)),
                                            m_clock.now().date(), m_pane.mid(from), hooks);
    if (result.saved)
        m_saved = m_pane.size();
    return result;
}

bool Collector::refuseWhileBusy()
{
    if (m_busy)
        note(Text::RunInProgress);
    return m_busy;
}

bool Collector::TransferLog()
{
    // The transfer's status lines serve the event loop, where a command may
    // change the pane; the transfer goes through the pane as it was.
    const QStringList lines = m_pane;
    const QString databaseName = m_settings.read(settings::databaseName);
    const bool ok = m_transfer(lines, databaseName, [this](const QString &text) { note(text); });
    // The pane is emptied after a transfer that succeeded: the lines it set
    // aside go to a file of their own, where they can be corrected and
    // loaded again. A failed transfer keeps the pane, and sets them aside
    // once it succeeds.
    if (ok && !databaseName.isEmpty()) {
        const QString kept = keepSetAsideLines(dayFileFolder(m_settings.read(settings::logFolder)),
                                               m_clock.now().date(), lines);
        if (!kept.isEmpty())
            note(kept);
    }
    return ok;
}

bool Collector::loadDayFile(const QString &path)
{
    if (refuseWhileBusy())
        return false;
    const DayText text = readDayText(path);
    setLogLoaded(true);
    resetPane(text.lines);
    m_ignoredBytes = text.ignoredBytes;
    note(loadedStatusLine(path));
    if (text.ignoredBytes > 0)
        note(ignoredBytesLine(text.ignoredBytes));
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
        setPhase(Phase::Transferring);
        ok = TransferLog();
        // What followed a NUL never reached the database.
        if (ok && m_ignoredBytes > 0) {
            note(ignoredBytesLine(m_ignoredBytes));
            ok = false;
        }
        if (ok) {
            note(Text::LoadedLogTransferred);
            m_prompts.box(Prompts::Box::Information, operatorText(Text::LoadedLogTransferred));
        } else {
            m_prompts.box(Prompts::Box::Error, operatorText(Text::LoadedLogNotTransferred));
        }
        resetPane({});
        note(Text::LoadedLogCleared);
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

void Collector::appendToPane(const QString &line)
{
    m_pane.append(line);
    Q_EMIT paneLineAppended(line);
}

void Collector::appendRunLine(const QString &line)
{
    appendToPane(line);
    m_journal->add(line);
}

void Collector::resetPane(const QStringList &lines)
{
    m_pane = lines;
    m_saved = 0;
    m_journalStart = m_pane.size();
    Q_EMIT paneReset();
    // The lines the journal held have reached the database, or the
    // operator has let them go.
    if (m_journal && !m_journal->lines().isEmpty())
        m_journal->clear();
}

void Collector::setLogLoaded(bool loaded)
{
    m_logLoaded = loaded;
    Q_EMIT processLogEnabledChanged(loaded);
}

void Collector::setPhase(Phase phase)
{
    if (std::exchange(m_phase, phase) != phase)
        Q_EMIT phaseChanged(phase);
}

void Collector::note(const QString &text)
{
    Q_EMIT logMessage(text);
}

void Collector::note(Text text)
{
    note(operatorText(text));
}
