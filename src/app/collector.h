#pragma once

#include "core/texts.h"
#include "terminal/download.h"
#include "terminal/port_settings.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

class Clock;
class Journal;
class Line;
class Prompts;
class Registry;
class SettingsStore;
class TransferService;
struct SaveResult;

// The failed-run box: its first line, the step that failed, the reason,
// and that the pane's `linesKept` lines stay for the next run.
QString runFailedText(ErrorKind kind, const QString &reason, qsizetype linesKept);

// How long a stop lets a transfer under way finish before giving it up: a
// healthy one is done by then, one that waits on a server that does not
// answer would hold the stop for its whole chunk bound.
inline constexpr std::chrono::milliseconds kStopTransferGrace = std::chrono::seconds(2);

// The collection cycle and the data pane it fills, without any widget: the
// window shows what it signals, the headless collector prints it.
//
// It writes the port's open and close notes itself: on the line's opened(),
// when it closes the line or the line failed (a failed line is closed and
// need not say closed()), and on a closed() the line sends by itself.
//
// A run is a chain of steps driven by the event loop: opening the port,
// requesting and receiving records (Download), closing the port, saving
// the day file, transferring through the TransferService, done. No step
// waits: every call returns at once, and the line's signals, one timer for
// each bound and the transfer's finished() move the run on. The settings
// a run works with are read once, at its start.
//
// Every line a run takes off the terminal goes to the journal of the port
// (beside the day files) and onto the disk before the next request. It stays
// there until it is in the day file and the transfer has committed it, or
// until the operator drops the pane; at start-up recoverJournal() puts what
// a crash left back into the pane. Each line goes into the day file once:
// a run appends only the lines no run has saved before.
//
// One busy command at a time: a run, or "Procesiraj log", which rewrites
// the pane as a run does. A trigger that arrives meanwhile (timer tick,
// "Zelvanor", a database alert) is remembered, and one more run starts
// right after the busy command ends, however many triggers came; a command
// that raises drops the remembered trigger, and the next trigger starts a
// run again. The commands that would replace or empty the pane are refused
// while busy: the lines a run took off the terminal exist nowhere else
// until the run has saved them.
class Collector : public QObject
{
    Q_OBJECT

public:
    // What the cycle is doing, for a display of its progress.
    enum class Phase {
        Idle,
        Connecting,    // opening the port
        Downloading,   // the terminal is being waited on, record by record
        Transferring,  // the database is being written
    };
    Q_ENUM(Phase)

    // `transfer` takes the lines of each run and of "Procesiraj log" into
    // the database. `bounds` are the download's.
    Collector(SettingsStore &settings, Registry &registry, Line &line, Prompts &prompts,
              const Clock &clock, TransferService &transfer, const DownloadBounds &bounds = {},
              QObject *parent = nullptr);
    ~Collector() override;

    // At start-up, before the first run: the lines that an interrupted
    // run left in the journal come back into the pane, with a status line
    // that counts them, and those not yet in the day file are saved there.
    // The next run transfers them. Raises ZvError when the journal cannot
    // be read.
    void recoverJournal();
    // Before recoverJournal(): lines that are in the day file but not yet
    // in the database, which an earlier version kept in a file of its own,
    // join the journal. Raises ZvError.
    void adoptKeptLines(const QStringList &lines);

    // Starts a run, or remembers the trigger when one is active. Returns at
    // once; runFinished() tells the outcome.
    void CollectLog();
    // A run or "Procesiraj log" is active.
    bool isBusy() const { return m_busy; }
    // When busy, writes the status line that says so and returns true: for
    // a command that must wait, checked before it asks the operator anything.
    bool refuseWhileBusy();
    // For a program that is ending ("Kraj rada", the close box, a signal).
    // An active run lets the response on its way complete (within the
    // between-bytes bound), since the terminal has handed its record out,
    // and asks for no further one: the run fails, keeps its lines and saves
    // them to the day file without the error box; a transfer under way
    // completes, or is given up after kStopTransferGrace, its lines kept for
    // the next run. No remembered trigger runs after it, and later triggers
    // are ignored. Returns at once: `stopped` follows as soon as the
    // collector is not busy and the port is closed, within this call when
    // it was not busy. Close the database and the window only on `stopped`.
    void shutdown();

    // "Snimi podatke": appends the lines of the pane that today's day file
    // does not hold yet, and writes the status line with how many it added.
    // Raises ZvError when an existing day file cannot be read.
    void saveDayFile();
    // "Ucitaj log" once a file was chosen: reads it first and replaces the
    // pane only when that worked. Raises ZvError for an unreadable file.
    // Refused (refuseWhileBusy) with false, changing nothing, when busy.
    bool loadDayFile(const QString &path);
    // "Procesiraj log": starts the transfer of a loaded day file, which
    // then empties the pane; loadedLogProcessed() tells the outcome. False
    // when nothing was loaded or when refused as busy. A trigger remembered
    // meanwhile runs after it.
    bool processLoadedLog();
    // "Obrisi podatke" after the operator confirmed; refused when busy.
    void clearPane();

    // How the last run ended, for a display of it.
    struct Outcome
    {
        bool ok = false;
        QDateTime at;                    // when it succeeded, or when it failed
        int records = 0;                 // taken off the terminal
        qsizetype linesKept = 0;         // left in the pane for the next run
        ErrorKind kind = ErrorKind::Terminal;   // of a failure
        QString reason;                  // of a failure
    };
    // Valid once a run has ended.
    const std::optional<Outcome> &lastOutcome() const { return m_outcome; }

    const QStringList &pane() const { return m_pane; }
    bool logLoaded() const { return m_logLoaded; }
    bool lastRunSucceeded() const { return m_lastRunSucceeded; }
    Phase phase() const { return m_phase; }

Q_SIGNALS:
    // A status-log message, without the date and time.
    void logMessage(const QString &text);
    void paneLineAppended(const QString &line);
    // The pane was emptied or replaced; read pane().
    void paneReset();
    void processLogEnabledChanged(bool enabled);
    // Records downloaded so far in the current run.
    void recordsArrived(int count);
    void runStarted();
    void runFinished(bool ok);
    void phaseChanged(Collector::Phase phase);
    // A trigger came during a busy command: one more run follows it. Once
    // per run, however many triggers came; a status line says so too.
    void triggerRemembered();
    // After shutdown(): nothing runs any more and the port is closed.
    void stopped();
    // "Procesiraj log" has ended; `ok` when the whole file is in the database.
    void loadedLogProcessed(bool ok);

private:
    // Where the cycle stands. The download's own steps (opening the port,
    // requesting, receiving) are Download's states.
    enum class Step { Idle, Downloading, Saving, Transferring, Processing };

    // What a run reads from the settings at its start.
    struct RunSettings
    {
        PortSettings port;
        QString portName;
        QString folder;
        QString databaseName;
    };
    RunSettings readRunSettings() const;

    void startRun();
    void takeRecord(const QString &record);
    void downloadEnded(const QString &error);
    void onLineOpened();
    void onLineClosed();
    void saveRun();
    void transferFinished(bool ok, const QString &reason);
    void runTransferred(bool ok, const QString &reason);
    // The run has failed; the first failure is the one it reports.
    void failRun(ErrorKind kind, const QString &reason);
    void loadedLogTransferred(bool ok);
    // After a transfer that succeeded: the lines it set aside go to a file
    // of their own, where they can be corrected and loaded again.
    void keepSetAside(const QStringList &lines);
    void endRun();
    void runRememberedTrigger();

    // Appends the pane from line `from` on to the day file in `folder`,
    // telling the journal where its lines went.
    SaveResult saveFrom(qsizetype from, const QString &folder);
    Journal &journal(const QString &folder, const QString &portName);
    void appendToPane(const QString &line);
    void appendRunLine(const QString &line);
    void resetPane(const QStringList &lines);
    void setLogLoaded(bool loaded);
    void note(const QString &text);
    void note(Text text);
    void setPhase(Phase phase);

    SettingsStore &m_settings;
    Registry &m_registry;
    Line &m_line;
    Prompts &m_prompts;
    const Clock &m_clock;
    TransferService &m_transfer;
    std::unique_ptr<Download> m_download;

    QStringList m_pane;
    // The first m_saved lines of the pane are in the day file.
    qsizetype m_saved = 0;
    // The journal holds the pane's lines from this one on.
    qsizetype m_journalStart = 0;
    std::unique_ptr<Journal> m_journal;
    bool m_logLoaded = false;
    // Bytes of the loaded file that a NUL left out.
    qsizetype m_ignoredBytes = 0;

    Step m_step = Step::Idle;
    RunSettings m_run;
    // The lines the transfer under way was given.
    QStringList m_transferring;
    int m_records = 0;
    // The connection and the download of the run succeeded.
    bool m_runOk = false;
    struct Failure
    {
        ErrorKind kind;
        QString reason;
        QDateTime at;
    };
    std::optional<Failure> m_failure;
    // The kind of a failure raised by the record handler, which the
    // download reports as text only.
    std::optional<ErrorKind> m_recordFailure;
    std::optional<Outcome> m_outcome;
    // The line said it opened and has not said it closed.
    bool m_portOpen = false;
    bool m_busy = false;
    bool m_pending = false;
    bool m_stopping = false;
    bool m_lastRunSucceeded = false;
    Phase m_phase = Phase::Idle;
};
