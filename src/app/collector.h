#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class Clock;
class Prompts;
class Registry;
class SerialLine;
class SettingsStore;

// The collection cycle and the data pane it fills, without any widget: the
// window shows what it signals, the headless collector prints it.
//
// It writes the port's open and close notes itself (through the line's
// onOpened and onClosed), so every opening and closing is reported.
//
// One run at a time: a trigger that arrives during a run (timer tick,
// "Zelvanor", a database alert) is remembered, and one more run starts right
// after the current one ends, however many triggers came.
class Collector : public QObject
{
    Q_OBJECT

public:
    // `connectionName` names the QSqlDatabase connection the transfer writes
    // through; the owner opens and closes it.
    Collector(SettingsStore &settings, Registry &registry, SerialLine &line,
              Prompts &prompts, const Clock &clock, const QString &connectionName,
              QObject *parent = nullptr);

    // Runs the cycle, or remembers the trigger when a run is active.
    void CollectLog();
    bool isRunning() const { return m_running; }
    // For a program that is ending ("Kraj rada", the close box). An active
    // run's wait ends at once, so the run fails, keeps its lines and saves
    // them to the day file; no remembered trigger runs after it, and later
    // triggers are ignored. Returns at once: `stopped` follows as soon as no
    // run is active and the port is closed, within this call when no run
    // was active. Close the database and the window only on `stopped`: a
    // command served inside the run's wait calls this with the run still
    // below it on the stack, so waiting here for the run would never end.
    void shutdown();

    // "Snimi podatke": appends the pane to the day file and writes the
    // status line. Raises ZvError when an existing day file cannot be read.
    void saveDayFile();
    // Transfers the pane into the database; false when an error stopped it.
    bool TransferLog();
    // "Ucitaj log" once a file was chosen: reads it first and replaces the
    // pane only when that worked. Raises ZvError for an unreadable file.
    // Returns false, and changes nothing, during a run: the run's lines are
    // not in the day file yet and would be lost.
    bool loadDayFile(const QString &path);
    // "Procesiraj log": transfers a loaded day file and empties the pane.
    // Returns the transfer's result; true when nothing was loaded.
    bool processLoadedLog();
    // "Obrisi podatke" after the operator confirmed.
    void clearPane();

    const QStringList &pane() const { return m_pane; }
    bool logLoaded() const { return m_logLoaded; }
    bool lastRunSucceeded() const { return m_lastRunSucceeded; }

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
    // After shutdown(): nothing runs any more and the port is closed.
    void stopped();

private:
    bool runOnce();
    void appendToPane(const QString &line);
    void resetPane(const QStringList &lines);
    void setLogLoaded(bool loaded);
    void note(const QString &text);

    SettingsStore &m_settings;
    Registry &m_registry;
    SerialLine &m_line;
    Prompts &m_prompts;
    const Clock &m_clock;
    QString m_connectionName;

    QStringList m_pane;
    bool m_logLoaded = false;
    bool m_running = false;
    bool m_pending = false;
    bool m_stopping = false;
    bool m_lastRunSucceeded = false;
};
