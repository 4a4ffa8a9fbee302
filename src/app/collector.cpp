#include "app/collector.h"

#include "app/set_aside_file.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/prompts.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "dayfile/journals.h"
#include "db/transfer_service.h"
#include "app/error_box.h"
#include "settings/serial_devices.h"
#include "settings/settings_store.h"
#include "terminal/paket.h"
#include "terminal/line.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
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

ErrorKind kindOf(const std::exception &e, ErrorKind otherwise)
{
    if (const auto *zv = dynamic_cast<const ZvError *>(&e))
        return zv->kind();
    return otherwise;
}

Text failedStep(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::Terminal:
    case ErrorKind::Port:
    case ErrorKind::Cancelled: return Text::FailedAtTerminal;
    case ErrorKind::File: return Text::FailedAtDayFile;
    case ErrorKind::Database: return Text::FailedAtDatabase;
    case ErrorKind::Settings: return Text::FailedAtSettings;
    }
    return Text::FailedAtTerminal;
}

} // namespace

QString runFailedText(ErrorKind kind, const QString &reason, qsizetype linesKept)
{
    return QStringList{operatorText(Text::RunFailed), operatorText(failedStep(kind)),
                       operatorText(Text::FailureReason, {reason}),
                       operatorText(Text::LinesKept, {QString::number(linesKept)})}
        .join(QLatin1Char('\n'));
}

Collector::Collector(SettingsStore &settings, Registry &registry, Line &line, Prompts &prompts,
                     const Clock &clock, TransferService &transfer, const DownloadBounds &bounds,
                     QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_registry(registry)
    , m_line(line)
    , m_prompts(prompts)
    , m_clock(clock)
    , m_transfer(transfer)
{
    // The port's notes come first: the download's steps follow them.
    connect(&m_line, &Line::opened, this, &Collector::onLineOpened);
    connect(&m_line, &Line::closed, this, &Collector::onLineClosed);
    m_download = std::make_unique<Download>(m_line, bounds);
    connect(m_download.get(), &Download::started, this,
            [this] { setPhase(Phase::Downloading); });
    connect(m_download.get(), &Download::ended, this, &Collector::downloadEnded);

    connect(&m_transfer, &TransferService::logMessage, this,
            [this](const QString &text) {
                if (m_step == Step::Transferring || m_step == Step::Processing)
                    note(text);
            });
    connect(&m_transfer, &TransferService::finished, this, &Collector::transferFinished);
}

Collector::~Collector() = default;

Collector::RunSettings Collector::readRunSettings() const
{
    RunSettings run;
    run.port = portSettings(m_settings, m_registry);
    run.portName = portName(m_settings);
    run.folder = dayFileFolder(m_settings.read(settings::logFolder));
    run.databaseName = m_settings.read(settings::databaseName);
    return run;
}

Journal &Collector::journal(const QString &folder, const QString &port)
{
    const QString path = journalPath(folder, port);
    // A journal that still holds lines stays in use until they are gone,
    // even when the settings have moved the folder or the port meanwhile.
    if (!m_journal || (m_journal->path() != path && m_journal->lines().isEmpty()))
        m_journal = std::make_unique<Journal>(path);
    return *m_journal;
}

void Collector::adoptKeptLines(const QStringList &lines)
{
    journal(dayFileFolder(m_settings.read(settings::logFolder)), portName(m_settings))
        .addSaved(lines);
}

void Collector::recoverJournal()
{
    Journal &kept = journal(dayFileFolder(m_settings.read(settings::logFolder)),
                            portName(m_settings));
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
        note(saveFrom(m_saved, dayFileFolder(m_settings.read(settings::logFolder))).statusLine);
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
    m_busy = true;
    startRun();
}

void Collector::startRun()
{
    m_pending = false;
    m_lastRunSucceeded = false;
    m_records = 0;
    m_runOk = true;
    m_failure.reset();
    m_recordFailure.reset();
    Q_EMIT runStarted();

    setLogLoaded(false);
    setPhase(Phase::Connecting);
    note(Text::Connecting);

    if (m_line.isOpen())
        m_line.close();
    try {
        // Read once: a value saved meanwhile applies from the next run.
        m_run = readRunSettings();
    } catch (const std::exception &e) {
        // Without its settings the run knows neither its port nor its
        // folder: nothing is asked for and nothing saved.
        note(operatorText(Text::ErrorLead) + errorText(e));
        m_runOk = false;
        failRun(kindOf(e, ErrorKind::Settings), errorText(e));
        endRun();
        return;
    }

    try {
        // A record the terminal hands out cannot be taken back: nothing is
        // asked for unless its line can be kept.
        journal(m_run.folder, m_run.portName).open();
        const QString unwritable = dayFileUnwritable(m_run.folder, m_clock.now().date());
        if (!unwritable.isEmpty())
            throw ZvError(ErrorKind::File, unwritable);
    } catch (const std::exception &e) {
        m_recordFailure = kindOf(e, ErrorKind::File);
        downloadEnded(errorText(e));
        return;
    }
    m_step = Step::Downloading;
    m_download->start(m_run.port, [this](const QString &record) { takeRecord(record); });
}

void Collector::takeRecord(const QString &record)
{
    // On the disk before the download asks for the next one; a journal
    // that cannot take it ends the download.
    try {
        appendRunLine(record);
    } catch (const std::exception &e) {
        m_recordFailure = kindOf(e, ErrorKind::File);
        throw;
    }
    Q_EMIT recordsArrived(++m_records);
}

void Collector::downloadEnded(const QString &error)
{
    QString failure = error;
    if (failure.isEmpty()) {
        try {
            appendRunLine(shortDateLongTime(m_clock.now()) + operatorText(Text::EndMarkerTail));
        } catch (const std::exception &e) {
            failure = errorText(e);
            m_recordFailure = kindOf(e, ErrorKind::File);
        }
    }
    if (!failure.isEmpty()) {
        note(operatorText(Text::ErrorLead) + failure);
        m_runOk = false;
        failRun(m_recordFailure.value_or(ErrorKind::Terminal), failure);
    }
    if (m_portOpen) {
        note(Text::Closing);
        // A line that failed is closed already, and may never say closed():
        // the collector closes it and writes the note without waiting. A
        // closed() that still comes finds the port noted as closed.
        if (m_line.isOpen())
            m_line.close();
        m_portOpen = false;
        note(Text::Disconnected);
    }
    saveRun();
}

void Collector::onLineOpened()
{
    m_portOpen = true;
    note(Text::Connected);
}

void Collector::onLineClosed()
{
    if (!std::exchange(m_portOpen, false))
        return;
    // The line closed by itself, before its failure (if any) ended the
    // download.
    note(Text::Disconnected);
}

void Collector::saveRun()
{
    m_step = Step::Saving;
    // Only the lines no run has saved yet go to the day file.
    try {
        const SaveResult saved = saveFrom(m_saved, m_run.folder);
        note(saved.statusLine);
        // The lines stay in the pane and the journal for the next run's
        // save; the transfer goes ahead.
        if (!saved.saved)
            failRun(ErrorKind::File, saved.statusLine);
    } catch (const std::exception &e) {
        // An existing day file that cannot be read: the lines stay in the
        // pane and the journal, and nothing is transferred.
        note(operatorText(Text::ErrorLead) + errorText(e));
        failRun(kindOf(e, ErrorKind::File), errorText(e));
        endRun();
        return;
    }
    if (!m_runOk) {
        endRun();
        return;
    }
    setPhase(Phase::Transferring);
    m_step = Step::Transferring;
    m_transferring = m_pane;
    m_transfer.start(m_transferring, m_run.databaseName);
}

void Collector::transferFinished(bool ok, const QString &reason)
{
    if (m_step == Step::Transferring)
        runTransferred(ok, reason);
    else if (m_step == Step::Processing)
        loadedLogTransferred(ok);
}

void Collector::keepSetAside(const QStringList &lines)
{
    if (m_run.databaseName.isEmpty())
        return;
    const QString kept = keepSetAsideLines(m_run.folder, m_clock.now().date(), lines);
    if (!kept.isEmpty())
        note(kept);
}

void Collector::runTransferred(bool ok, const QString &reason)
{
    if (!ok)
        failRun(ErrorKind::Database, reason);
    // A failed transfer keeps the pane, and sets its odd lines aside once
    // it succeeds.
    if (ok)
        keepSetAside(m_transferring);
    m_transferring.clear();
    // Lines that are not in the day file yet stay in the pane and the
    // journal, so the next run saves them.
    if (ok && m_saved < m_pane.size())
        ok = false;
    if (ok && !m_failure) {
        resetPane({});
        note(Text::PaneCleared);
    }
    endRun();
}

void Collector::failRun(ErrorKind kind, const QString &reason)
{
    if (!m_failure)
        m_failure = Failure{kind, reason, m_clock.now()};
}

void Collector::endRun()
{
    m_step = Step::Idle;
    const bool ok = !m_failure;
    m_lastRunSucceeded = ok;
    Outcome outcome;
    outcome.ok = ok;
    outcome.at = ok ? m_clock.now() : m_failure->at;
    outcome.records = m_records;
    outcome.linesKept = m_pane.size();
    if (m_failure) {
        outcome.kind = m_failure->kind;
        outcome.reason = m_failure->reason;
    }
    m_outcome = outcome;
    // Still busy: whoever hears of the outcome cannot start a run inside
    // this one's end.
    Q_EMIT runFinished(ok);
    m_busy = false;
    setPhase(Phase::Idle);
    if (m_stopping) {
        // The status log already says why the run failed; a box would
        // hold nothing back now, but nobody may be there to close it.
        if (m_line.isOpen())
            m_line.close();
        Q_EMIT stopped();
        return;
    }
    // The run is over, its lines saved, before the box; the box waits for
    // nobody: runs, the timer and requests go on while it is up, and the
    // next failure takes its place.
    if (!ok)
        m_prompts.notice(Prompts::Box::Error,
                         runFailedText(outcome.kind, outcome.reason, outcome.linesKept));
    runRememberedTrigger();
}

void Collector::runRememberedTrigger()
{
    if (std::exchange(m_pending, false) && !m_stopping)
        CollectLog();
}

void Collector::shutdown()
{
    m_stopping = true;
    m_pending = false;
    if (m_busy) {
        // A save under way ends by itself; a transfer too, unless the
        // server does not answer: then it is given up, its lines kept.
        m_download->stop();
        QTimer::singleShot(kStopTransferGrace, this, [this] {
            if (m_busy && (m_step == Step::Transferring || m_step == Step::Processing))
                m_transfer.abandon();
        });
        return;
    }
    if (m_line.isOpen())
        m_line.close();
    Q_EMIT stopped();
}

void Collector::saveDayFile()
{
    const QString folder = dayFileFolder(m_settings.read(settings::logFolder));
    const QDate today = m_clock.now().date();
    // Lines today's file holds already are not written again: a loaded copy
    // of it, or the lines the runs saved, would stand in it twice.
    QSet<QString> held;
    if (const QString path = QDir(folder).filePath(dayFileName(today)); QFileInfo::exists(path)) {
        const QStringList stored = readDayFile(path);
        held = QSet<QString>(stored.cbegin(), stored.cend());
    }
    // The lines a run took that no save has written yet go with the
    // journal's bookkeeping, after the others.
    const bool journalled = m_journal && m_journal->savedCount() < m_journal->lines().size();
    const qsizetype firstJournalled =
        journalled ? std::min(m_journalStart + m_journal->savedCount(), m_pane.size())
                   : m_pane.size();
    QStringList fresh;
    for (qsizetype i = 0; i < firstJournalled; ++i) {
        if (!held.contains(m_pane.at(i)))
            fresh << m_pane.at(i);
    }
    SaveResult result{true, dayFileName(today),
                      operatorText(Text::DayFileSaved) + dayFileName(today)};
    qsizetype added = 0;
    if (!fresh.isEmpty()) {
        result = ::saveDayFile(folder, today, fresh);
        if (result.saved)
            added = fresh.size();
    }
    if (result.saved && firstJournalled < m_pane.size()) {
        result = saveFrom(firstJournalled, folder);
        if (result.saved)
            added += m_pane.size() - firstJournalled;
    }
    if (result.saved)
        m_saved = m_pane.size();
    note(result.statusLine + operatorText(Text::LinesAdded, {QString::number(added)}));
}

SaveResult Collector::saveFrom(qsizetype from, const QString &folder)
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
    const SaveResult result = ::saveDayFile(folder, m_clock.now().date(), m_pane.mid(from), hooks);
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
        return false;
    if (refuseWhileBusy())
        return false;
    // Busy as a run is: a run started meanwhile would have its lines
    // erased by the reset that ends this.
    m_busy = true;
    m_run = readRunSettings();
    setPhase(Phase::Transferring);
    m_step = Step::Processing;
    m_transferring = m_pane;
    m_transfer.start(m_transferring, m_run.databaseName);
    return true;
}

void Collector::loadedLogTransferred(bool ok)
{
    if (ok)
        keepSetAside(m_transferring);
    m_transferring.clear();
    // What followed a NUL never reached the database.
    if (ok && m_ignoredBytes > 0) {
        note(ignoredBytesLine(m_ignoredBytes));
        ok = false;
    }
    if (ok)
        note(Text::LoadedLogTransferred);
    resetPane({});
    note(Text::LoadedLogCleared);
    m_step = Step::Idle;
    m_busy = false;
    setPhase(Phase::Idle);
    Q_EMIT loadedLogProcessed(ok);
    if (m_stopping) {
        Q_EMIT stopped();
        return;
    }
    if (ok)
        m_prompts.box(Prompts::Box::Information, operatorText(Text::LoadedLogTransferred));
    else
        m_prompts.box(Prompts::Box::Error, operatorText(Text::LoadedLogNotTransferred));
    runRememberedTrigger();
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
