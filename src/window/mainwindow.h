#pragma once

#include "app/collector.h"
#include "app/listening.h"
#include "window/options.h"
#include "window/window_placement.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QElapsedTimer>

class Clock;
class Database;
class Prompts;
class QAction;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QStatusBar;
class QTimer;
class QToolBar;
class Registry;
class TfrmOptions;

// The main window: the data pane, the status log and the commands. It shows
// what the collector signals and asks the operator through Prompts; the
// collection, the day files and the database work are the collector's.
class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // Runs the start-up steps (database choice, caption, timer) before the
    // window is first shown, and starts opening `database`, whose failure
    // is reported once the answer comes. The window keeps the connection
    // open and listening as the listening collector does (`timing`), and
    // closes it as it ends.
    TMainForm(Collector &collector, SettingsStore &settings, Registry &registry, Database &database,
              Prompts &prompts, const Clock &clock, const KeeperTiming &timing = {},
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // Where keeping the database connection stands.
    ConnectionKeeper::State databaseState() const { return m_listening.keeper().state(); }

    // The status log's only writer: date, time, " - " and the message.
    void AddLogMessage(const QString &message);
    void UpdateProcessLogCommand();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLayout();
    // The method as a handler: run guarded, so a failure reaches the error box.
    std::function<void()> handler(void (TMainForm::*method)());
    QAction *command(const QString &icon, const QString &caption,
                     void (TMainForm::*method)());
    void FormCreate();
    void showCaption(const QString &path);
    // Starts a full LogInterval from now; 0 leaves the timer stopped.
    void restartTimer();
    // The settings dialog's database test on the window's connection.
    void testDatabase(const QString &path, const TfrmOptions::TestAnswer &answer);
    void reportOpenFailure(const QString &reason);
    void CollectorStopped();
    void showPaneLine(const QString &line);
    // Appends the lines that came since the last refresh in one edit: the
    // pane's layout and paint per line cost more than the exchange.
    void flushPaneLines();
    void showPane();
    void showLineCount();
    void showPhase(Collector::Phase phase);
    void showState();

    // Command handlers, connected through handler().
    void btnConnectClick();
    void tmrTimerTimer();
    void mnuLoadLogClick();
    void mnuProcessLogClick();
    void btnPodesavanjaClick();
    void btnKrajClick();
    void mnuSnimiClick();
    void mnuObrisiClick();

    Collector &m_collector;
    SettingsStore &m_settings;
    Registry &m_registry;
    Database &m_database;
    Prompts &m_prompts;
    const Clock &m_clock;
    Listening m_listening;

    QGroupBox *gbxPodaci = nullptr;
    QPlainTextEdit *memPodaci = nullptr;
    QListWidget *lbxLog = nullptr;
    QToolBar *barDugmici = nullptr;
    QAction *mnuProcessLog = nullptr;
    QMenu *popPodaci = nullptr;
    QTimer *tmrTimer = nullptr;
    QStatusBar *stbStanje = nullptr;
    QLabel *lblStanje = nullptr;
    QProgressBar *prgCekanje = nullptr;
    QTimer *m_elapsedTick = nullptr;   // the elapsed time of a download moves on
    QTimer *m_paneFlush = nullptr;     // the pane's pending lines go out (kPaneRefresh)
    QStringList m_panePending;         // pane lines not in the text box yet
    qsizetype m_paneShown = 0;         // pane lines in the text box
    WindowPlacement m_placement;
    QPointer<TfrmOptions> m_options;   // while the settings dialog is open

    // The run in progress, the last one, and the last that took records
    // off the terminal and transferred them, for the status bar.
    QElapsedTimer m_runTime;
    int m_records = 0;
    bool m_runRemembered = false;
    std::optional<Collector::Outcome> m_lastRun;
    std::optional<Collector::Outcome> m_lastMoved;

    bool m_shown = false;
    bool m_closeRequested = false;
    bool m_collectorStopped = false;
    bool m_databaseClosed = false;
};
