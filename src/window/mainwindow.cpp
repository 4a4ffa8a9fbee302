#include "window/mainwindow.h"

#include "app/collector.h"
#include "app/error_box.h"
#include "app/startup.h"
#include "app/status_log.h"
#include "core/clock.h"
#include "core/prompts.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "db/database.h"
#include "db/remote_fetch.h"
#include "db/transfer.h"
#include "settings/settings_store.h"
#include "window/dialogs.h"
#include "window/options.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <chrono>

// Resources of a static library are not registered by the linker on their
// own; this has to sit outside any namespace.
static void registerIcons()
{
    Q_INIT_RESOURCE(window);
}

namespace {

const QString kPaneTitle = QStringLiteral(" Podaci ");

// The widest line a record makes: the longest event, both suffixes and a
// user number of ten digits. The pane is made wide enough for it.
const QString kWidestRecordLine = QStringLiteral(
    "31.12.2099 23:59:59 - UserID: 4294967295 / Forced Close - OK [invalid time zone] [F3]");

// Of the height the pane and the status log share, the log's part.
constexpr double kLogShare = 0.35;
// How often the pane follows a download: laying out and painting the pane
// per record cost more than the exchange itself.
constexpr std::chrono::milliseconds kPaneRefresh{50};

// Lays a list's items out to the width of its viewport, so that word wrap
// has a width to wrap at: a list view asks its items' sizes without one.
class WrapToWidth : public QStyledItemDelegate
{
public:
    explicit WrapToWidth(QListView *view)
        : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem wrapped(option);
        wrapped.rect = QRect(0, 0, m_view->viewport()->width(), 1);
        wrapped.features |= QStyleOptionViewItem::WrapText;
        return QStyledItemDelegate::sizeHint(wrapped, index);
    }

private:
    QListView *m_view;
};

QString minutesSeconds(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString clockTime(const QDateTime &at)
{
    return at.time().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

TMainForm::TMainForm(Collector &collector, SettingsStore &settings, Registry &registry,
                     Database &database, Prompts &prompts, const Clock &clock,
                     const KeeperTiming &timing, QWidget *parent)
    : QWidget(parent)
    , m_collector(collector)
    , m_settings(settings)
    , m_registry(registry)
    , m_database(database)
    , m_prompts(prompts)
    , m_clock(clock)
    , m_listening(collector, database, prompts, clock,
                  loginFromSettings(settings, registry, prompts),
                  eventNamesOf(settings.read(settings::events)), timing)
    , m_placement(settings)
{
    registerIcons();
    buildLayout();

    connect(&m_collector, &Collector::logMessage, this, &TMainForm::AddLogMessage);
    connect(&m_listening, &Listening::logMessage, this, &TMainForm::AddLogMessage);
    connect(&m_listening.keeper(), &ConnectionKeeper::openFailed, this,
            &TMainForm::reportOpenFailure);
    connect(&m_collector, &Collector::paneLineAppended, this, &TMainForm::showPaneLine);
    connect(&m_collector, &Collector::paneReset, this, &TMainForm::showPane);
    connect(&m_collector, &Collector::processLogEnabledChanged, this,
            &TMainForm::UpdateProcessLogCommand);
    connect(&m_collector, &Collector::runStarted, this, [this] {
        m_runTime.start();
        m_records = 0;
        m_runRemembered = false;
    });
    connect(&m_collector, &Collector::recordsArrived, this, [this](int count) {
        m_records = count;
        showState();
    });
    // Before the phase goes idle, which shows it, and before any box.
    connect(&m_collector, &Collector::runFinished, this, [this] {
        m_lastRun = m_collector.lastOutcome();
        if (m_lastRun && m_lastRun->ok && m_lastRun->records > 0)
            m_lastMoved = m_lastRun;
    });
    connect(&m_collector, &Collector::phaseChanged, this, &TMainForm::showPhase);
    connect(&m_collector, &Collector::triggerRemembered, this, [this] {
        m_runRemembered = true;
        showState();
    });
    // Queued: `stopped` may come from inside the close request that asked
    // for it, and a close cannot be started again from within itself.
    connect(&m_collector, &Collector::stopped, this, &TMainForm::CollectorStopped,
            Qt::QueuedConnection);

    tmrTimer = new QTimer(this);
    tmrTimer->setObjectName(QStringLiteral("tmrTimer"));
    connect(tmrTimer, &QTimer::timeout, this, handler(&TMainForm::tmrTimerTimer));

    handler(&TMainForm::FormCreate)();
}

TMainForm::~TMainForm()
{
    guarded(m_prompts, [this] { m_placement.saveUnlessSaved(*this); });
}

void TMainForm::buildLayout()
{
    setWindowTitle(kAppTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/connect.png")));

    memPodaci = new QPlainTextEdit;
    memPodaci->setObjectName(QStringLiteral("memPodaci"));
    memPodaci->setReadOnly(true);
    memPodaci->setUndoRedoEnabled(false);
    memPodaci->setFrameShape(QFrame::NoFrame);
    // A record line is read by position: it must stay one line on screen too.
    memPodaci->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(8);
    memPodaci->setFont(fixed);
    // The window's own menu stands in for the text box's copy menu.
    memPodaci->setContextMenuPolicy(Qt::NoContextMenu);

    gbxPodaci = new QGroupBox(kPaneTitle);
    gbxPodaci->setObjectName(QStringLiteral("gbxPodaci"));
    auto *paneLayout = new QVBoxLayout(gbxPodaci);
    paneLayout->setContentsMargins(2, 2, 2, 2);
    paneLayout->addWidget(memPodaci);

    lbxLog = new QListWidget;
    lbxLog->setObjectName(QStringLiteral("lbxLog"));
    lbxLog->setFrameShape(QFrame::NoFrame);
    // A long status line wraps instead of running off the edge; its tool
    // tip holds it whole, for a path too long to wrap at a blank.
    lbxLog->setWordWrap(true);
    lbxLog->setItemDelegate(new WrapToWidth(lbxLog));
    lbxLog->setTextElideMode(Qt::ElideNone);
    lbxLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lbxLog->setResizeMode(QListView::Adjust);
    // The log is never trimmed: lay out what is shown first, the rest after.
    lbxLog->setLayoutMode(QListView::Batched);
    lbxLog->setContextMenuPolicy(Qt::NoContextMenu);

    auto *pnlLog = new QWidget;
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    auto *logLayout = new QVBoxLayout(pnlLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->addWidget(lbxLog);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->setHandleWidth(3);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(gbxPodaci);
    splitter->addWidget(pnlLog);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);

    barDugmici = new QToolBar;
    barDugmici->setObjectName(QStringLiteral("barDugmici"));
    barDugmici->setOrientation(Qt::Vertical);
    barDugmici->setMovable(false);
    barDugmici->setFloatable(false);
    barDugmici->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    barDugmici->setIconSize(QSize(16, 16));
    // At least the designed width, wider when the system font needs it to
    // show the captions whole.
    barDugmici->setMinimumWidth(95);

    command(QStringLiteral("connect"), QStringLiteral("Zelvanor"), &TMainForm::btnConnectClick)
        ->setObjectName(QStringLiteral("btnConnect"));
    barDugmici->addSeparator();
    command(QStringLiteral("load"), QStringLiteral("Ucitaj log"), &TMainForm::mnuLoadLogClick)
        ->setObjectName(QStringLiteral("mnuLoadLog"));
    mnuProcessLog = command(QStringLiteral("process"), QStringLiteral("Procesiraj log"),
                            &TMainForm::mnuProcessLogClick);
    mnuProcessLog->setObjectName(QStringLiteral("mnuProcessLog"));
    mnuProcessLog->setEnabled(false);
    barDugmici->addSeparator();
    command(QStringLiteral("settings"), QStringLiteral("Podesavanja"),
            &TMainForm::btnPodesavanjaClick)
        ->setObjectName(QStringLiteral("btnPodesavanja"));
    command(QStringLiteral("exit"), QStringLiteral("Kraj rada"), &TMainForm::btnKrajClick)
        ->setObjectName(QStringLiteral("btnKraj"));

    // The context menu's commands live on the window, so their keys work
    // wherever the focus is in it, without opening the menu.
    auto *mnuSnimi = new QAction(QIcon(QStringLiteral(":/icons/save.png")),
                                 QStringLiteral("Snimi podatke"), this);
    mnuSnimi->setObjectName(QStringLiteral("mnuSnimi"));
    mnuSnimi->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuSnimi->setShortcutContext(Qt::WindowShortcut);
    connect(mnuSnimi, &QAction::triggered, this, handler(&TMainForm::mnuSnimiClick));
    auto *mnuObrisi = new QAction(QStringLiteral("Obrisi podatke"), this);
    mnuObrisi->setObjectName(QStringLiteral("mnuObrisi"));
    mnuObrisi->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    mnuObrisi->setShortcutContext(Qt::WindowShortcut);
    connect(mnuObrisi, &QAction::triggered, this, handler(&TMainForm::mnuObrisiClick));
    addAction(mnuSnimi);
    addAction(mnuObrisi);

    popPodaci = new QMenu(this);
    popPodaci->setObjectName(QStringLiteral("popPodaci"));
    popPodaci->addAction(mnuSnimi);
    popPodaci->addSeparator();
    popPodaci->addAction(mnuObrisi);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popPodaci->popup(mapToGlobal(at)); });

    auto *pnlPodaci = new QWidget;
    pnlPodaci->setObjectName(QStringLiteral("pnlPodaci"));
    auto *dataLayout = new QVBoxLayout(pnlPodaci);
    dataLayout->setContentsMargins(0, 0, 0, 0);
    dataLayout->addWidget(splitter);

    // The state of the cycle, and a busy indicator while the terminal is
    // waited on, so a silent terminal does not look like a hung window.
    lblStanje = new QLabel;
    lblStanje->setObjectName(QStringLiteral("lblStanje"));
    prgCekanje = new QProgressBar;
    prgCekanje->setObjectName(QStringLiteral("prgCekanje"));
    prgCekanje->setRange(0, 0);
    prgCekanje->setTextVisible(false);
    prgCekanje->setMaximumWidth(80);
    prgCekanje->setMaximumHeight(12);
    prgCekanje->hide();
    stbStanje = new QStatusBar;
    stbStanje->setObjectName(QStringLiteral("stbStanje"));
    stbStanje->setSizeGripEnabled(false);
    stbStanje->addWidget(lblStanje, 1);
    stbStanje->addPermanentWidget(prgCekanje);
    m_elapsedTick = new QTimer(this);
    m_elapsedTick->setInterval(1000);
    connect(m_elapsedTick, &QTimer::timeout, this, &TMainForm::showState);
    m_paneFlush = new QTimer(this);
    m_paneFlush->setSingleShot(true);
    m_paneFlush->setInterval(kPaneRefresh);
    connect(m_paneFlush, &QTimer::timeout, this, &TMainForm::flushPaneLines);

    auto *body = new QHBoxLayout;
    body->setSpacing(4);
    body->addWidget(pnlPodaci, 1);
    body->addWidget(barDugmici);
    auto *windowLayout = new QVBoxLayout(this);
    windowLayout->setContentsMargins(4, 4, 4, 0);
    windowLayout->setSpacing(2);
    windowLayout->addLayout(body, 1);
    windowLayout->addWidget(stbStanje);
    showState();

    // Wide enough for the widest record line, so no line of the pane is
    // cut at the size the window starts with; the log takes a fair share
    // of the height below it.
    const int lineWidth = QFontMetrics(memPodaci->font()).horizontalAdvance(kWidestRecordLine);
    const int paneWidth = lineWidth + 2 * memPodaci->document()->documentMargin()
                          + memPodaci->verticalScrollBar()->sizeHint().width() + 12;
    const int width = paneWidth + barDugmici->sizeHint().width() + 16;
    const int height = std::max(420, sizeHint().height());
    resize(std::max(521, width), height);
    const int shared = height - stbStanje->sizeHint().height() - 12;
    const int logHeight = int(shared * kLogShare);
    splitter->setSizes({shared - logHeight, logHeight});
}

std::function<void()> TMainForm::handler(void (TMainForm::*method)())
{
    return guardedHandler(m_prompts, this, method);
}

QAction *TMainForm::command(const QString &icon, const QString &caption,
                            void (TMainForm::*method)())
{
    QAction *action = barDugmici->addAction(
        QIcon(QStringLiteral(":/icons/%1.png").arg(icon)), caption);
    barDugmici->widgetForAction(action)->setMinimumSize(90, 26);
    connect(action, &QAction::triggered, this, handler(method));
    return action;
}

void TMainForm::FormCreate()
{
    QString path = m_settings.read(settings::databaseName);
    if (path.isEmpty()) {
        if (const std::optional<QString> chosen = m_prompts.openFile(databaseChoice())) {
            path = *chosen;
            m_settings.write(settings::databaseName, path);
        }
    }

    // The events are registered as the connection opens, and again
    // whenever it is opened anew. Without a path the window works on day
    // files only.
    if (path.isEmpty())
        AddLogMessage(operatorText(Text::DayFilesOnly));
    else
        m_listening.start();
    showCaption(path);
    restartTimer();
    // What a crash left in the journal comes back into the pane, and the
    // next run transfers it. Once, at start-up: nothing else replaces the
    // pane with the journal.
    m_collector.recoverJournal();
}

void TMainForm::reportOpenFailure(const QString &reason)
{
    // The box says only that the database did not open; why goes to the
    // status log, where it stays after the box is gone.
    const QString path = m_settings.read(settings::databaseName);
    AddLogMessage(openFailedText(path) + u' ' + OneLine(reason));
    m_prompts.box(Prompts::Box::Error, openFailedText(path));
}

void TMainForm::showCaption(const QString &path)
{
    setWindowTitle(path.isEmpty() ? kAppTitle
                                  : kAppTitle + QStringLiteral(" (") + path + QLatin1Char(')'));
}

void TMainForm::restartTimer()
{
    // An interval of 0 means no timed runs at all, not a run on every idle.
    const int interval = m_settings.read(settings::logInterval);
    tmrTimer->stop();
    tmrTimer->setInterval(interval);
    if (interval > 0)
        tmrTimer->start();
}

void TMainForm::AddLogMessage(const QString &message)
{
    auto *item = new QListWidgetItem(statusLogLine(m_clock.now(), message));
    item->setToolTip(item->text());
    lbxLog->addItem(item);
    lbxLog->setCurrentRow(lbxLog->count() - 1);
    lbxLog->scrollToBottom();
}

void TMainForm::UpdateProcessLogCommand()
{
    mnuProcessLog->setEnabled(m_collector.logLoaded());
}

void TMainForm::showPaneLine(const QString &line)
{
    m_panePending << line;
    if (!m_paneFlush->isActive())
        m_paneFlush->start();
}

void TMainForm::flushPaneLines()
{
    m_paneFlush->stop();
    if (m_panePending.isEmpty())
        return;
    // An empty text box stands for an empty pane and for a pane of one empty
    // line alike, and appending to it fills its first line: that empty line
    // would vanish from the screen.
    if (m_paneShown == 0 || memPodaci->document()->isEmpty()) {
        showPane();
        return;
    }
    memPodaci->appendPlainText(m_panePending.join(QLatin1Char('\n')));
    m_paneShown += m_panePending.size();
    m_panePending.clear();
    showLineCount();
}

void TMainForm::showPane()
{
    m_paneFlush->stop();
    m_panePending.clear();
    memPodaci->setPlainText(m_collector.pane().join(QLatin1Char('\n')));
    m_paneShown = m_collector.pane().size();
    showLineCount();
}

void TMainForm::showLineCount()
{
    const qsizetype lines = m_collector.pane().size();
    gbxPodaci->setTitle(lines == 0 ? kPaneTitle : operatorText(Text::PaneTitle).arg(lines));
}

void TMainForm::showPhase(Collector::Phase phase)
{
    // The pane is whole before the status bar says the run moved on.
    flushPaneLines();
    const bool waiting = phase == Collector::Phase::Downloading;
    prgCekanje->setVisible(waiting);
    if (waiting)
        m_elapsedTick->start();
    else
        m_elapsedTick->stop();
    showState();
}

void TMainForm::showState()
{
    QString state;
    switch (m_collector.phase()) {
    case Collector::Phase::Idle:
        if (!m_lastRun) {
            state = operatorText(Text::StateIdle);
        } else if (!m_lastRun->ok) {
            state = operatorText(Text::StateLastRunFailed,
                                 {clockTime(m_lastRun->at), OneLine(m_lastRun->reason),
                                  QString::number(m_lastRun->linesKept)});
        } else if (m_lastRun->records == 0 && m_lastMoved) {
            // A run that found nothing new leaves the last one that did in view.
            state = operatorText(Text::StateLastRunOk,
                                 {clockTime(m_lastMoved->at), QString::number(m_lastMoved->records)})
                    + QStringLiteral(", ")
                    + operatorText(Text::StateNothingNewSince, {clockTime(m_lastRun->at)});
        } else {
            state = operatorText(Text::StateLastRunOk,
                                 {clockTime(m_lastRun->at), QString::number(m_lastRun->records)});
        }
        break;
    case Collector::Phase::Connecting:
        state = operatorText(Text::StateConnecting);
        break;
    case Collector::Phase::Downloading:
        state = operatorText(Text::StateDownloading)
                    .arg(m_records)
                    .arg(minutesSeconds(m_runTime.isValid() ? m_runTime.elapsed() : 0));
        break;
    case Collector::Phase::Transferring:
        state = operatorText(Text::StateTransferring);
        break;
    }
    if (m_runRemembered && m_collector.phase() != Collector::Phase::Idle)
        state += QStringLiteral(" - ") + operatorText(Text::StateRunRemembered);
    lblStanje->setText(state);
}

void TMainForm::btnConnectClick()
{
    m_collector.CollectLog();
}

void TMainForm::tmrTimerTimer()
{
    m_collector.CollectLog();
}

void TMainForm::mnuLoadLogClick()
{
    if (m_collector.refuseWhileBusy())
        return;
    const std::optional<QString> path =
        m_prompts.openFile(loadDialogChoice(m_settings.read(settings::logFolder)));
    if (path)
        m_collector.loadDayFile(*path);
    UpdateProcessLogCommand();
}

void TMainForm::mnuProcessLogClick()
{
    m_collector.processLoadedLog();
}

void TMainForm::btnPodesavanjaClick()
{
    // The dialog's database test would close the connection under a run.
    if (m_collector.refuseWhileBusy())
        return;
    tmrTimer->stop();
    std::exception_ptr failure;
    try {
        TfrmOptions frmOptions(
            m_settings, m_registry, m_prompts,
            [this](const QString &path, const TfrmOptions::TestAnswer &answer) {
                testDatabase(path, answer);
            },
            this);
        m_options = &frmOptions;
        frmOptions.exec();
    } catch (...) {
        failure = std::current_exception();
    }
    m_options = nullptr;
    // Whatever happened in the dialog: a full new interval from now, and
    // the caption of the path as it is stored now.
    restartTimer();
    showCaption(m_settings.read(settings::databaseName));
    if (failure)
        std::rethrow_exception(failure);
}

void TMainForm::testDatabase(const QString &path, const TfrmOptions::TestAnswer &answer)
{
    if (m_collector.isBusy()) {
        answer(TfrmOptions::TestOutcome::Busy, {});
        return;
    }
    // A path that opens takes the connection, and the database events are
    // registered on it again. One that fails leaves the connection as it
    // was, still listening.
    fb::Login login;
    try {
        login = storedLogin(path, m_registry, m_prompts);
    } catch (const ZvError &e) {
        answer(TfrmOptions::TestOutcome::Fails, e.text());
        return;
    }
    m_database.tryOpen(login, this, [answer](const DatabaseReply &reply) {
        answer(reply.ok ? TfrmOptions::TestOutcome::Opens : TfrmOptions::TestOutcome::Fails,
               reply.reason);
    });
}

void TMainForm::btnKrajClick()
{
    close();
}

void TMainForm::mnuSnimiClick()
{
    m_collector.saveDayFile();
}

void TMainForm::mnuObrisiClick()
{
    if (m_collector.refuseWhileBusy())
        return;
    if (m_prompts.confirm(operatorText(Text::ClearPaneQuestion)))
        m_collector.clearPane();
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    guarded(m_prompts, [this] { m_placement.restore(*this); });
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // A close from outside (a signal, the session's end) ends the settings
    // dialog the way Prekid does.
    if (m_options)
        m_options->reject();
    if (!m_collectorStopped) {
        // A run may be waiting below this call. It has to end, keep its
        // lines and save them before the port and the database go, so
        // the window closes only once the collector has stopped.
        event->ignore();
        if (!m_closeRequested) {
            m_closeRequested = true;
            m_collector.shutdown();
        }
        return;
    }
    // A placement that cannot be saved is reported; the window closes anyway.
    guarded(m_prompts, [this] { m_placement.save(*this); });
    event->accept();
}

void TMainForm::CollectorStopped()
{
    m_collectorStopped = true;
    m_listening.stop();
    // The window goes once the connection is closed, or once closing has
    // had its time: a server that does not answer does not hold it.
    const auto closed = [this] {
        if (std::exchange(m_databaseClosed, true))
            return;
        close();
    };
    m_database.close(this, [closed](const DatabaseReply &) { closed(); });
    QTimer::singleShot(kCloseBound, this, closed);
}
