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
#include "settings/settings_store.h"
#include "window/dialogs.h"
#include "window/options.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

// Resources of a static library are not registered by the linker on their
// own; this has to sit outside any namespace.
static void registerIcons()
{
    Q_INIT_RESOURCE(window);
}

namespace {

const QString kPaneTitle = QStringLiteral(" Podaci ");

} // namespace

TMainForm::TMainForm(Collector &collector, SettingsStore &settings, Registry &registry,
                     Database &database,
                     Prompts &prompts, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_collector(collector)
    , m_settings(settings)
    , m_registry(registry)
    , m_database(database)
    , m_prompts(prompts)
    , m_clock(clock)
    , m_placement(settings)
{
    registerIcons();
    buildLayout();

    connect(&m_collector, &Collector::logMessage, this, &TMainForm::AddLogMessage);
    connect(&m_collector, &Collector::paneLineAppended, this, &TMainForm::showPaneLine);
    connect(&m_collector, &Collector::paneReset, this, &TMainForm::showPane);
    connect(&m_collector, &Collector::processLogEnabledChanged, this,
            &TMainForm::UpdateProcessLogCommand);
    connect(&m_collector, &Collector::runStarted, this, [this] { showRecordCount(0); });
    connect(&m_collector, &Collector::recordsArrived, this, &TMainForm::showRecordCount);
    connect(&m_collector, &Collector::runFinished, this,
            [this] { gbxPodaci->setTitle(kPaneTitle); });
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
    resize(521, 366);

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
    lbxLog->setUniformItemSizes(true);
    // A status line is cut at the edge, never shortened with an ellipsis.
    lbxLog->setTextElideMode(Qt::ElideNone);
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
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({height() - 45, 45});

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

    auto *windowLayout = new QHBoxLayout(this);
    windowLayout->setContentsMargins(4, 4, 4, 4);
    windowLayout->setSpacing(4);
    windowLayout->addWidget(pnlPodaci, 1);
    windowLayout->addWidget(barDugmici);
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

    // Registered as the connection opens, and again whenever it is opened anew.
    m_database.setEventNames(eventNamesOf(m_settings.read(settings::events)));
    openAtStartUp(m_database, path, m_prompts);

    showCaption(path);
    restartTimer();
}

void TMainForm::showCaption(const QString &path)
{
    setWindowTitle(kAppTitle + QStringLiteral(" (") + path + QLatin1Char(')'));
}

void TMainForm::restartTimer()
{
    // An interval of 0 means no timed runs at all, not a run on every idle.
    const int interval = m_settings.read(settings::logInterval);
    tmrTimer->stop();
    tmrTimer->setInterval(interval);
    if (interval > 0)
        tmrTimer->start();

    // What a crash left in the journal comes back into the pane, and the
    // next run transfers it.
    m_collector.recoverJournal();
}

void TMainForm::AddLogMessage(const QString &message)
{
    lbxLog->addItem(statusLogLine(m_clock.now(), message));
    lbxLog->setCurrentRow(lbxLog->count() - 1);
    lbxLog->scrollToBottom();
    QCoreApplication::processEvents();
}

void TMainForm::UpdateProcessLogCommand()
{
    mnuProcessLog->setEnabled(m_collector.logLoaded());
}

void TMainForm::showRecordCount(int count)
{
    gbxPodaci->setTitle(kPaneTitle + QStringLiteral("- primljeno zapisa: %1 ").arg(count));
}

void TMainForm::showPaneLine(const QString &line)
{
    // An empty text box stands for an empty pane and for a pane of one empty
    // line alike, and appending to it fills its first line: that empty line
    // would vanish from the screen.
    if (memPodaci->document()->isEmpty() && m_collector.pane().size() > 1)
        showPane();
    else
        memPodaci->appendPlainText(line);
}

void TMainForm::showPane()
{
    memPodaci->setPlainText(m_collector.pane().join(QLatin1Char('\n')));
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
        TfrmOptions frmOptions(m_settings, m_registry, m_prompts,
                               [this](const QString &path) { return testDatabase(path); }, this);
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

bool TMainForm::testDatabase(const QString &path)
{
    if (m_collector.isBusy())
        return false;
    // A path that opens keeps the connection, and the database events are
    // registered on it again. One that fails leaves it closed, and the next
    // run opens the stored database again instead of failing until the
    // program is started anew.
    try {
        m_database.open(path);
    } catch (const ZvError &) {
        m_database.closeOn(m_settings.read(settings::databaseName));
        throw;
    }
    return true;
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
    guarded(m_prompts, [this] { m_database.close(); });
    close();
}
