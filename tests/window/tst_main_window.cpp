#include "app/collector.h"
#include "app/error_box.h"
#include "app/startup.h"
#include "app/status_log.h"
#include "core/clock.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "settings/memory_registry.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"
#include "support/fake_line.h"
#include "support/firebird_fixture.h"
#include "support/settings_dialog.h"
#include "terminal/paket.h"
#include "window/dialogs.h"
#include "window/mainwindow.h"
#include "window/options.h"
#include "window/qt_prompts.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

using Kind = FakePrompts::Kind;

class FixedClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); }
};

// A record response as the terminal sends it, and the answer that says
// nothing is left.
const QByteArray kRecordResponse =
    QByteArray::fromHex("08020000001a0100" "1e2d080f030007000102000004d20000" "ab03");

const QByteArray kNoMoreRecords = FrameBytes(kResponseStart, kNoRecordLeft);

// How long start-up may wait for the answer of its database's open.
constexpr int kOpenWaitMs = 30000;

// The window with its collector over fakes. Day files go to a folder of
// their own; the database path names no file unless a test makes one.
struct Rig
{
    // A stored server name keeps the login from asking for one. The client
    // library tries a path the embedded engine cannot open on the server
    // too; with the right password that fails at once, while wrong ones
    // are answered ever more slowly.
    MemoryRegistry registry = fbtest::loginRegistry(fbtest::serverEnv().password);
    SettingsStore settings{registry};
    FakeLine line;
    FakePrompts prompts;
    FixedClock clock;
    QTemporaryDir days;
    Database database;
    std::unique_ptr<DatabaseTransferService> transfer;
    std::unique_ptr<Collector> collector;
    std::unique_ptr<TMainForm> window;

    // `database` is stored as database_name unless it is null.
    explicit Rig(const QString &database = QStringLiteral("/nowhere/zv.fdb"))
    {
        settings.write(settings::logFolder, days.path());
        if (!database.isNull())
            settings.write(settings::databaseName, database);
    }

    // The window once start-up has heard whether its database opened.
    TMainForm &start()
    {
        window.reset();
        collector.reset();
        transfer = std::make_unique<DatabaseTransferService>(database);
        collector = std::make_unique<Collector>(settings, registry, line, prompts, clock,
                                                *transfer);
        window = std::make_unique<TMainForm>(*collector, settings, registry, database, prompts,
                                                clock);
        if (!QTest::qWaitFor([this] {
                return window->databaseState() != ConnectionKeeper::State::Opening;
            }, kOpenWaitMs))
            qFatal("start-up heard nothing of its database");
        return *window;
    }

    TMainForm &showActive()
    {
        start().show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qFatal("the window did not become active");
        return *window;
    }

    template <typename T>
    T *part(const char *name) const { return window->findChild<T *>(QLatin1String(name)); }

    // The status log's messages, without their date and time.
    QStringList messages() const
    {
        const int lead = statusLogLine(clock.now(), QString()).size();
        QStringList out;
        const QListWidget *log = part<QListWidget>("lbxLog");
        for (int i = 0; i < log->count(); ++i)
            out << log->item(i)->text().mid(lead);
        return out;
    }

    QString writeDayFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(days.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    QByteArray todaysFile() const
    {
        QFile file(days.filePath(dayFileName(clock.now().date())));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void trigger(const char *action) const { part<QAction>(action)->trigger(); }

    // Until the run, the runs it remembered or "Procesiraj log" have ended.
    bool idle() const
    {
        return QTest::qWaitFor([this] { return !collector->isBusy(); }, 20000);
    }
};

// What the next modal box looked like; it is answered with `button`.
struct SeenBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QStringList captions;   // sorted
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

std::shared_ptr<SeenBox> answerNextBox(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<SeenBox>();
    QTimer::singleShot(0, [seen, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            qFatal("no message box is showing");
        QStringList captions;
        for (const QAbstractButton *shown : box->buttons())
            captions << shown->text();
        captions.sort();
        *seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), captions,
                 box->standardButton(box->defaultButton())};
        box->button(button)->click();
    });
    return seen;   // filled in once the box has been answered
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorBoxAddsFullStopAfterPoint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Cannot open file" << "Cannot open file.";
        QTest::newRow("full stop") << "Gotovo." << "Gotovo.";
        QTest::newRow("exclamation") << "Greska!" << "Greska!";
        QTest::newRow("quote sorts before") << "Invalid data type for 'COMPort'"
                                            << "Invalid data type for 'COMPort'";
        QTest::newRow("hyphen just before") << "a-" << "a-";
        QTest::newRow("slash just after") << "/tmp/" << "/tmp/.";
        QTest::newRow("digit") << "win error code: 2" << "win error code: 2.";
        QTest::newRow("empty") << "" << "";
    }

    void errorBoxAddsFullStopAfterPoint()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(text), shown);
    }

    // The boxes the operator sees, as Qt shows them: all captioned with the
    // program's title.
    void qtBoxes_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("captions");
        const int ok = QMessageBox::Ok;
        const int yesNo = QMessageBox::Yes | QMessageBox::No;
        // Buttons in the program's language, as where Qt has no translation.
        const QStringList okText{"OK"};
        const QStringList yesNoTexts{"Da", "Ne"};
        QTest::newRow("error") << "error" << int(QMessageBox::Critical) << ok << ok << okText;
        QTest::newRow("warning") << "warning" << int(QMessageBox::Warning) << ok << ok << okText;
        QTest::newRow("information") << "information" << int(QMessageBox::Information) << ok << ok
                                     << okText;
        QTest::newRow("plain message") << "message" << int(QMessageBox::NoIcon) << ok << ok << okText;
        QTest::newRow("confirm, yes") << "confirm" << int(QMessageBox::Question) << yesNo
                                      << int(QMessageBox::Yes) << yesNoTexts;
        QTest::newRow("confirm, no") << "confirm" << int(QMessageBox::Question) << yesNo
                                     << int(QMessageBox::No) << yesNoTexts;
    }

    void qtBoxes()
    {
        QFETCH(QString, call);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, answer);
        QFETCH(QStringList, captions);
        QtPrompts prompts(true);
        const auto seen = answerNextBox(QMessageBox::StandardButton(answer));
        const QString text = QStringLiteral("Sigurno?");
        if (call == "error")
            prompts.box(Prompts::Box::Error, text);
        else if (call == "warning")
            prompts.box(Prompts::Box::Warning, text);
        else if (call == "information")
            prompts.box(Prompts::Box::Information, text);
        else if (call == "message")
            prompts.showMessage(text);
        else
            QCOMPARE(prompts.confirm(text), answer == QMessageBox::Yes);
        QCOMPARE(seen->title, QStringLiteral("Zelvanor.4500"));
        QCOMPARE(seen->text, text);
        QCOMPARE(int(seen->icon), icon);
        QCOMPARE(int(seen->buttons), buttons);
        QCOMPARE(seen->captions, captions);
        // Enter on a question answers No.
        if (call == "confirm")
            QCOMPARE(seen->defaultButton, QMessageBox::No);
    }

    // The failed-run box waits for nobody: the call returns with the box up,
    // and a newer notice replaces its text instead of stacking a second box.
    void noticeDoesNotWait()
    {
        QtPrompts prompts(true);
        const auto shownBoxes = [] {
            QList<QMessageBox *> boxes;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
                    boxes << box;
            return boxes;
        };
        prompts.notice(Prompts::Box::Error, QStringLiteral("prva"));
        QCOMPARE(shownBoxes().size(), 1);
        prompts.notice(Prompts::Box::Error, QStringLiteral("druga"));
        const QList<QMessageBox *> boxes = shownBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.first()->text(), QStringLiteral("druga"));
        QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("Zelvanor.4500"));
        boxes.first()->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(shownBoxes().isEmpty());
        // Closed: the next failure opens a box again.
        prompts.notice(Prompts::Box::Error, QStringLiteral("treca"));
        QCOMPARE(shownBoxes().size(), 1);
        shownBoxes().first()->button(QMessageBox::Ok)->click();
    }

    // The desktop entry gives the program its name and icon on the taskbar.
    void programTitle()
    {
        nameWindowProgram();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("zelvanor"));
    }

    // A failure that no handler catches ends up in the error box and the
    // window goes on; here the settings store refuses a value of the wrong
    // type during start-up, and an unreadable day file in "Ucitaj log".
    void uncaughtErrorsReachTheErrorBox()
    {
        Rig rig;
        rig.registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Glavni"),
                              QStringLiteral("LogInterval"), RegValue::fromDword(5));
        TMainForm &window = rig.start();
        // The open's answer comes after start-up's own steps.
        QCOMPARE(rig.prompts.texts(Kind::Error),
                 QStringList({"Invalid data type for 'LogInterval'",
                              "Greska u otvaranju baze: /nowhere/zv.fdb!"}));
        QVERIFY(!rig.part<QTimer>("tmrTimer")->isActive());

        rig.prompts.clear();
        const QString missing = rig.days.filePath(QStringLiteral("missing.txt"));
        rig.prompts.answerOpenFile(missing);
        rig.trigger("mnuLoadLog");
        const QStringList errors = rig.prompts.texts(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing))
                     && errors[0].endsWith(QLatin1Char('.')),
                 qPrintable(errors[0]));
        QVERIFY(!rig.part<QAction>("mnuProcessLog")->isEnabled());
        QVERIFY(window.isEnabled());
    }

    void toolbarOrderAndStates()
    {
        Rig rig;
        rig.start();
        const QToolBar *bar = rig.part<QToolBar>("barDugmici");
        QCOMPARE(bar->orientation(), Qt::Vertical);
        QStringList items;
        for (QAction *action : bar->actions()) {
            if (action->isSeparator()) {
                items << QStringLiteral("|");
                continue;
            }
            items << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
            QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
            const QWidget *button = bar->widgetForAction(action);
            QVERIFY(button->minimumWidth() >= 90 && button->minimumHeight() >= 26);
            QCOMPARE(static_cast<const QToolButton *>(button)->toolButtonStyle(),
                     Qt::ToolButtonTextBesideIcon);
        }
        QCOMPARE(items, QStringList({"Zelvanor", "|", "Ucitaj log", "Procesiraj log (off)", "|",
                                     "Podesavanja", "Kraj rada"}));
        QCOMPARE(rig.part<QGroupBox>("gbxPodaci")->title(), QStringLiteral(" Podaci "));
        QVERIFY(rig.part<QPlainTextEdit>("memPodaci")->isReadOnly());
    }

    void startUpCaption_data()
    {
        QTest::addColumn<QString>("stored");    // database_name; null when missing
        QTest::addColumn<QStringList>("picked");   // the dialog's answer; empty for cancel
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("written");
        QTest::newRow("stored path")
            << "/data/zv.fdb" << QStringList() << "/data/zv.fdb" << true;
        QTest::newRow("first start, file picked")
            << QString() << QStringList{"/data/picked.gdb"} << "/data/picked.gdb" << true;
        QTest::newRow("first start, dialog cancelled")
            << QString() << QStringList() << "" << false;
        QTest::newRow("stored empty, dialog cancelled")
            << "" << QStringList() << "" << true;
    }

    void startUpCaption()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, picked);
        QFETCH(QString, path);
        QFETCH(bool, written);
        Rig rig(stored);
        const bool asks = stored.isEmpty();
        if (asks)
            rig.prompts.answerOpenFile(picked.isEmpty() ? std::nullopt
                                                        : std::optional(picked[0]));
        TMainForm &window = rig.start();

        QList<FakePrompts::Shown> expected;
        if (asks) {
            expected << FakePrompts::Shown{Kind::OpenFile, "Izaberite bazu za logovanje", {}, {}};
            QCOMPARE(rig.prompts.fileChoices().constFirst().filters.constFirst(),
                     QStringLiteral("InterBase database (*.gdb *.fdb)"));
            QCOMPARE(rig.prompts.fileChoices().constFirst().defaultSuffix, QStringLiteral("gdb"));
        }
        const QStringList log = rig.messages();
        if (path.isEmpty()) {
            // No database chosen: nothing to fail to open, and the runs keep
            // to the day files.
            QCOMPARE(rig.prompts.shown(), expected);
            QCOMPARE(log, QStringList{operatorText(Text::DayFilesOnly)});
            QCOMPARE(window.windowTitle(), QStringLiteral("Zelvanor.4500"));
        } else {
            expected << FakePrompts::Shown{Kind::Error, "Greska u otvaranju baze: " + path + "!", {}, {}};
            QCOMPARE(rig.prompts.shown(), expected);
            // The reason follows the box's text in the status log.
            const QString lead = "Greska u otvaranju baze: " + path + "! ";
            QVERIFY2(log.size() == 1 && log[0].startsWith(lead) && log[0].size() > lead.size(),
                     qPrintable(log.join('\n')));
            QCOMPARE(window.windowTitle(), "Zelvanor.4500 (" + path + ")");
        }
        const auto value = rig.registry.value(RegRoot::CurrentUser,
                                              kProductKey + QStringLiteral("\\Glavni"),
                                              QStringLiteral("database_name"));
        QCOMPARE(value.has_value(), written);
        if (written)
            QCOMPARE(value->text, path);
    }

    void timerFollowsLogInterval_data()
    {
        QTest::addColumn<QString>("stored");   // LogInterval; null when missing
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("interval");
        QTest::newRow("missing") << QString() << true << 60000;
        QTest::newRow("five minutes") << "300000" << true << 300000;
        QTest::newRow("zero never fires") << "0" << false << 0;
        QTest::newRow("not a number") << "x" << true << 60000;
    }

    void timerFollowsLogInterval()
    {
        QFETCH(QString, stored);
        QFETCH(bool, active);
        QFETCH(int, interval);
        Rig rig;
        if (!stored.isNull())
            rig.settings.WriteTextSetting(QStringLiteral("LogInterval"), stored);
        rig.start();
        const QTimer *timer = rig.part<QTimer>("tmrTimer");
        QCOMPARE(timer->isActive(), active);
        if (active)
            QCOMPARE(timer->interval(), interval);
    }

    // The timer waits while the settings dialog is open. Afterwards,
    // however the dialog ended, it starts a full interval of LogInterval as
    // stored then, and the caption shows the stored database path.
    void settingsDialogRestartsTimerAndCaption_data()
    {
        QTest::addColumn<QString>("ending");   // the command, "close", or "error"
        QTest::addColumn<int>("interval");
        QTest::addColumn<QString>("path");
        // Meanwhile LogInterval became 120000 and the path /elsewhere.fdb;
        // OK writes the fields as the dialog showed them.
        QTest::newRow("Prekid") << "btnPrekid" << 120000 << "/elsewhere.fdb";
        QTest::newRow("close box") << "close" << 120000 << "/elsewhere.fdb";
        QTest::newRow("OK") << "btnOK" << 60000 << "/nowhere/zv.fdb";
        QTest::newRow("error opening the dialog") << "error" << 120000 << "/elsewhere.fdb";
    }

    void settingsDialogRestartsTimerAndCaption()
    {
        QFETCH(QString, ending);
        QFETCH(int, interval);
        QFETCH(QString, path);
        Rig rig;
        TMainForm &window = rig.start();
        rig.prompts.clear();
        QTimer *timer = rig.part<QTimer>("tmrTimer");
        QVERIFY(timer->isActive());
        const auto storeChanged = [&rig] {
            rig.settings.write(settings::logInterval, 120000);
            rig.settings.write(settings::databaseName, QStringLiteral("/elsewhere.fdb"));
        };

        bool stoppedMeanwhile = false;
        std::shared_ptr<bool> opened;
        if (ending == "error") {
            storeChanged();
            rig.registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Glavni"),
                                  QStringLiteral("DataBits"), RegValue::fromDword(8));
        } else {
            opened = onSettingsDialog([&](TfrmOptions &dialog) {
                stoppedMeanwhile = !timer->isActive();
                storeChanged();
                if (ending == "close")
                    dialog.close();
                else
                    dialog.findChild<QAction *>(ending)->trigger();
            });
        }

        rig.trigger("btnPodesavanja");

        if (ending == "error") {
            QCOMPARE(rig.prompts.texts(Kind::Error), QStringList({"Invalid data type for 'DataBits'"}));
        } else {
            QVERIFY(*opened);
            QVERIFY(stoppedMeanwhile);
            QVERIFY(rig.prompts.shown().isEmpty());
        }
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), interval);
        QCOMPARE(window.windowTitle(), "Zelvanor.4500 (" + path + ")");
    }

    // The journal comes back into the pane at start-up only: closing the
    // settings dialog, however, leaves the lines a failed run kept (below
    // a loaded day file) as they are, and says nothing of recovered lines.
    void settingsDialogLeavesTheKeptLines_data()
    {
        QTest::addColumn<QString>("ending");   // the command, or "close"
        QTest::newRow("OK") << "btnOK";
        QTest::newRow("Prekid") << "btnPrekid";
        QTest::newRow("close box") << "close";
    }

    void settingsDialogLeavesTheKeptLines()
    {
        QFETCH(QString, ending);
        Rig rig;
        rig.line.respondAfterWrites(kRecordResponse);
        rig.line.respondAfterWrites(kNoMoreRecords);
        rig.start();
        rig.collector->loadDayFile(rig.writeDayFile(QStringLiteral("2024_3_4.txt"), "kept\r\n"));
        rig.trigger("btnConnect");
        QVERIFY(rig.idle());
        QVERIFY(!rig.collector->lastRunSucceeded());
        const QStringList kept = rig.collector->pane();
        QCOMPARE(kept.size(), 3);
        const QString shown = rig.part<QPlainTextEdit>("memPodaci")->toPlainText();
        const int logLines = rig.messages().size();

        const auto opened = onSettingsDialog([&](TfrmOptions &dialog) {
            if (ending == "close")
                dialog.close();
            else
                dialog.findChild<QAction *>(ending)->trigger();
        });
        rig.trigger("btnPodesavanja");

        QVERIFY(*opened);
        QCOMPARE(rig.collector->pane(), kept);
        QCOMPARE(rig.part<QPlainTextEdit>("memPodaci")->toPlainText(), shown);
        QCOMPARE(rig.messages().mid(logLines), QStringList());
    }

    // The status bar follows a run: each phase, the records so far with the
    // busy indicator while the terminal is waited on, then the outcome; the
    // pane's title counts every line it holds, kept ones included.
    void statusBarFollowsTheCycle_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("paneLines");
        // Without a database the lines are in the day file: the run succeeds.
        QTest::newRow("succeeded")
            << QString() << "^Poslednje preuzimanje u 14:07:09: uspesno, 2 zapisa$" << 0;
        // The failure's time, its reason and the lines kept.
        QTest::newRow("transfer failed")
            << "/nowhere/zv.fdb"
            << "^Poslednje preuzimanje u 14:07:09: NIJE uspelo \\(.*nowhere.+\\), sacuvano redova: 4$"
            << 4;
    }

    void statusBarFollowsTheCycle()
    {
        QFETCH(QString, database);
        QFETCH(QString, outcome);
        QFETCH(int, paneLines);
        Rig rig(database.isEmpty() ? QString() : database);
        rig.prompts.answerOpenFile(std::nullopt);
        rig.line.respondAfterWrites(kRecordResponse);
        rig.line.respondAfterWrites(kRecordResponse);
        rig.line.respondAfterWrites(kNoMoreRecords);
        TMainForm &window = rig.start();
        const QLabel *state = rig.part<QLabel>("lblStanje");
        QCOMPARE(state->text(), QStringLiteral("Spreman"));
        // A pane of one empty line, which an empty text box also shows.
        rig.collector->loadDayFile(rig.writeDayFile(QStringLiteral("empty.txt"), "\r\n"));
        QCOMPARE(rig.part<QGroupBox>("gbxPodaci")->title(), QStringLiteral(" Podaci - redova: 1 "));

        QStringList states;
        const auto look = [&] {
            states << state->text()
                          + (rig.part<QProgressBar>("prgCekanje")->isVisibleTo(&window)
                                 ? QStringLiteral(" (busy)")
                                 : QString());
        };
        connect(rig.collector.get(), &Collector::recordsArrived, &window, look);
        connect(rig.collector.get(), &Collector::phaseChanged, &window, look);
        // The status bar has its outcome before any box comes up.
        rig.prompts.onBox = [&](const FakePrompts::Shown &) { look(); };
        rig.trigger("btnConnect");
        QVERIFY(rig.idle());

        const QRegularExpression outcomeText(outcome);
        QVERIFY2(outcomeText.match(states.last()).hasMatch(), qPrintable(states.last()));
        QCOMPARE(states.mid(0, 5), QStringList({"Povezivanje sa terminalom...",
                                                "Preuzimanje: 0 zapisa, 0:00 (busy)",
                                                "Preuzimanje: 1 zapisa, 0:00 (busy)",
                                                "Preuzimanje: 2 zapisa, 0:00 (busy)",
                                                "Prenos u bazu..."}));
        // Once, or twice the same when the box followed.
        QCOMPARE(states.size(), paneLines ? 7 : 6);
        QCOMPARE(states.constLast(), states.at(5));
        QCOMPARE(state->text(), states.last());
        QVERIFY(!rig.part<QProgressBar>("prgCekanje")->isVisibleTo(&window));
        QVERIFY(rig.messages().contains("Uspostavljanje veze u toku..."));
        QCOMPARE(rig.collector->pane().size(), paneLines);
        QCOMPARE(rig.part<QGroupBox>("gbxPodaci")->title(),
                 paneLines ? QStringLiteral(" Podaci - redova: %1 ").arg(paneLines)
                           : QStringLiteral(" Podaci "));
        // Kept lines show one per line.
        const QPlainTextEdit *pane = rig.part<QPlainTextEdit>("memPodaci");
        QCOMPARE(pane->toPlainText(), rig.collector->pane().join(QLatin1Char('\n')));
        QCOMPARE(pane->document()->blockCount(), std::max(paneLines, 1));
    }

    // At the size the window starts with, the widest record line fits the
    // pane, the status log has a fair share of the height, and a long
    // status line wraps, with no scroll bar across, its tool tip whole.
    void defaultSizeShowsLinesWhole()
    {
        Rig rig;
        TMainForm &window = rig.showActive();
        const QPlainTextEdit *pane = rig.part<QPlainTextEdit>("memPodaci");
        const QString widest = QStringLiteral("31.12.2099 23:59:59 - UserID: 4294967295"
                                              " / Forced Close - OK [invalid time zone] [F3]");
        QVERIFY(QFontMetrics(pane->font()).horizontalAdvance(widest)
                    + 2 * pane->document()->documentMargin()
                <= pane->viewport()->width());

        QListWidget *log = rig.part<QListWidget>("lbxLog");
        QVERIFY2(log->height() * 4 >= window.height(), qPrintable(QString::number(log->height())));
        QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const QString longText =
            QStringLiteral("Prenos podataka zavrsen. Poslat signal za prekid veze... ").repeated(3);
        window.AddLogMessage(longText);
        QListWidgetItem *item = log->item(log->count() - 1);
        QVERIFY(item->toolTip().endsWith(longText));
        QTRY_VERIFY(log->visualItemRect(item).height() >= 2 * log->fontMetrics().height());
        QVERIFY(log->visualItemRect(item).right() <= log->viewport()->width());
    }

    // "Zelvanor" pressed during a run is remembered, and both the status
    // log and the status bar say so until the next run starts.
    void rememberedTriggerSaysSo()
    {
        Rig rig{QString()};
        rig.prompts.answerOpenFile(std::nullopt);
        rig.line.respondAfterWrites(kRecordResponse);
        rig.line.respondAfterWrites(kNoMoreRecords);
        rig.line.respondAfterWrites(kNoMoreRecords);
        TMainForm &window = rig.start();
        QStringList states;
        int runs = 0;
        connect(rig.collector.get(), &Collector::runStarted, &window, [&] { ++runs; });
        connect(rig.collector.get(), &Collector::recordsArrived, &window, [&] {
            rig.trigger("btnConnect");
            rig.trigger("btnConnect");
            states << rig.part<QLabel>("lblStanje")->text();
        });

        rig.trigger("btnConnect");
        QVERIFY(rig.idle());

        QCOMPARE(runs, 2);
        QCOMPARE(states, QStringList({"Preuzimanje: 1 zapisa, 0:00 - sledece preuzimanje ceka na red"}));
        QCOMPARE(rig.messages().count(operatorText(Text::TriggerRemembered)), 1);
        // The run that found nothing leaves the one that took a record in view.
        QCOMPARE(rig.part<QLabel>("lblStanje")->text(),
                 QStringLiteral("Poslednje preuzimanje u 14:07:09: uspesno, 1 zapisa, "
                                "bez novih zapisa do 14:07:09"));
    }

    void dayFileCommands()
    {
        Rig rig;
        const QString path = rig.writeDayFile(QStringLiteral("2024_3_4.txt"), "\nfirst\nsecond\n");
        rig.start();
        rig.prompts.clear();
        rig.part<QListWidget>("lbxLog")->clear();   // start-up's reason why the database did not open
        QAction *process = rig.part<QAction>("mnuProcessLog");

        rig.prompts.answerOpenFile(std::nullopt);
        rig.trigger("mnuLoadLog");
        QVERIFY(!process->isEnabled());
        QVERIFY(rig.messages().isEmpty());

        rig.prompts.answerOpenFile(path);
        rig.trigger("mnuLoadLog");
        QCOMPARE(rig.prompts.shown().last().text, QStringLiteral("Izaberite datoteku log-a"));
        QVERIFY(process->isEnabled());
        QCOMPARE(rig.messages(), QStringList({"Ucitan log :" + path}));
        // The loaded file's empty first line is a line of its own on screen.
        QCOMPARE(rig.part<QPlainTextEdit>("memPodaci")->toPlainText(), QStringLiteral("\nfirst\nsecond"));
        QCOMPARE(rig.part<QListWidget>("lbxLog")->currentRow(), 0);

        rig.prompts.answerConfirm(false);
        rig.trigger("mnuObrisi");
        QCOMPARE(rig.prompts.texts(Kind::Confirm), QStringList({"Sigurno zelite obrisati podatke?"}));
        QCOMPARE(rig.collector->pane(), QStringList({"", "first", "second"}));

        // No passage among the lines: the transfer has nothing to write.
        rig.prompts.clear();
        rig.trigger("mnuProcessLog");
        QVERIFY(rig.idle());
        QCOMPARE(rig.prompts.texts(Kind::Information),
                 QStringList({"Ucitani log prebacen u bazu!"}));
        QCOMPARE(rig.messages().last(), QStringLiteral("Ucitani log obrisan!"));
        QVERIFY(rig.part<QPlainTextEdit>("memPodaci")->toPlainText().isEmpty());
        QVERIFY(process->isEnabled());
    }

    // During a run "Ucitaj log" and "Obrisi podatke" say that it is busy
    // and ask nothing: the lines taken off the terminal stay in the pane
    // and reach the day file. "Podesavanja" does not open either: its
    // database test would close the connection under the transfer.
    void paneCommandsWaitForTheRun()
    {
        Rig rig;
        rig.line.respondAfterWrites(kRecordResponse);
        rig.line.respondAfterWrites(kNoMoreRecords);
        TMainForm &window = rig.start();
        rig.prompts.clear();
        rig.part<QListWidget>("lbxLog")->clear();
        std::shared_ptr<bool> settingsOpened;
        connect(rig.collector.get(), &Collector::recordsArrived, &window, [&] {
            rig.trigger("mnuLoadLog");
            rig.trigger("mnuObrisi");
            settingsOpened = onSettingsDialog([](TfrmOptions &dialog) { dialog.reject(); });
            rig.trigger("btnPodesavanja");
        });

        rig.trigger("btnConnect");
        QVERIFY(rig.idle());

        // Nothing was asked; the one box is the run's own, after it: the
        // rig's database does not open.
        for (const FakePrompts::Shown &shown : rig.prompts.shown())
            QVERIFY2(shown.kind == Kind::Error
                         && shown.text.startsWith(operatorText(Text::RunFailed) + u'\n'),
                     qPrintable(shown.text));
        QVERIFY(settingsOpened && !*settingsOpened);
        QCOMPARE(rig.messages().mid(2, 3),
                 QStringList(3, QStringLiteral("Preuzimanje podataka je u toku, pokusajte kasnije!")));
        QCOMPARE(rig.collector->pane().size(), 2);
        QCOMPARE(rig.todaysFile(), rig.collector->pane().join("\r\n").toLatin1() + "\r\n");
    }

    // The context menu's keys work wherever the focus is in the window;
    // the toolbar has no keys, and F9 does nothing.
    void shortcutsWorkAnywhere_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("data pane") << "memPodaci";
        QTest::newRow("status log") << "lbxLog";
        QTest::newRow("toolbar") << "barDugmici";
    }

    void shortcutsWorkAnywhere()
    {
        QFETCH(QString, focus);
        Rig rig;
        const QString path = rig.writeDayFile(QStringLiteral("old.txt"), "kept\r\n");
        rig.showActive();
        rig.collector->loadDayFile(path);
        rig.prompts.clear();
        const int logLines = rig.messages().size();

        QWidget *target = rig.window->findChild<QWidget *>(focus);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F9);
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(rig.prompts.shown().isEmpty());
        QCOMPARE(rig.messages().size(), logLines);

        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(rig.messages().mid(logLines), QStringList({"Log zapamcen u fajl: 2024_3_5.txt, dodato redova: 1"}));
        QCOMPARE(rig.todaysFile(), QByteArray("kept\r\n"));
        QCOMPARE(rig.part<QListWidget>("lbxLog")->currentRow(), logLines);

        rig.prompts.answerConfirm(true);
        QTest::keyClick(target, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rig.prompts.texts(Kind::Confirm), QStringList({"Sigurno zelite obrisati podatke?"}));
        QVERIFY(rig.collector->pane().isEmpty());
        QVERIFY(rig.part<QPlainTextEdit>("memPodaci")->toPlainText().isEmpty());
    }

    // The close box during a run: the run ends first and saves what it
    // has, and only then does the window close.
    void closeDuringRunWaitsForTheRun()
    {
        Rig rig;
        rig.line.respondAfterWrites(kRecordResponse);
        TMainForm &window = rig.showActive();
        bool openWhenSaved = false;
        connect(rig.collector.get(), &Collector::recordsArrived, &window, [&] { window.close(); });
        connect(rig.collector.get(), &Collector::logMessage, &window, [&](const QString &text) {
            if (text.startsWith(operatorText(Text::DayFileSaved)))
                openWhenSaved = window.isVisible();
        });
        rig.trigger("btnConnect");
        QVERIFY(rig.idle());

        QTRY_VERIFY(!window.isVisible());
        QVERIFY(openWhenSaved);
        // No "Greska: prenos podataka nije uspeo!" holds the save back.
        QCOMPARE(rig.prompts.texts(Kind::Error),
                 QStringList({"Greska u otvaranju baze: /nowhere/zv.fdb!"}));
        QCOMPARE(rig.collector->pane().size(), 1);
        QCOMPARE(rig.todaysFile(), rig.collector->pane().constFirst().toLatin1() + "\r\n");
        const QStringList log = rig.messages();
        QVERIFY(log.indexOf("Veza uspesno prekinuta!") < log.indexOf("Log zapamcen u fajl: 2024_3_5.txt"));

        // Once stopped, nothing runs any more.
        rig.trigger("btnConnect");
        QVERIFY(rig.idle());
        QCOMPARE(rig.messages(), log);
    }

    void krajRadaClosesTheDatabase()
    {
        const QString path = fbtest::createTestDatabase(fbtest::Where::Embedded, QStringLiteral("window"));
        Rig rig(path);
        TMainForm &window = rig.showActive();
        QVERIFY2(rig.prompts.shown().isEmpty(), qPrintable(rig.prompts.texts(Kind::Error).join('\n')));
        QCOMPARE(window.windowTitle(), "Zelvanor.4500 (" + path + ")");
        QVERIFY(rig.database.isOpen());

        rig.trigger("btnKraj");
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!rig.database.isOpen());
        QVERIFY(rig.prompts.shown().isEmpty());
    }

    // "Procesiraj log" sums the transfer up in one line, and puts the
    // lines it set aside into a file beside the day files, once each, from
    // where they can be corrected and loaded again.
    void transferSummaryAndSetAsideFile()
    {
        const QString path = fbtest::createTestDatabase(fbtest::Where::Embedded, QStringLiteral("summary"));
        Rig rig(path);
        rig.start();
        QVERIFY2(rig.prompts.shown().isEmpty(), qPrintable(rig.prompts.texts(Kind::Error).join('\n')));
        const QByteArray tooLarge = "04.03.2024 08:01:00 - UserID: 2147483648 / Normal - OK";
        const QString loaded = rig.writeDayFile(QStringLiteral("2024_3_4.txt"),
            "04.03.2024 08:00:00 - UserID: 5 / Normal - OK\r\n" + tooLarge + "\r\n"
            "04.03.2024 12:00:00 - UserID: 6 / Normal - DENIED\r\n"
            "04.03.2024 16:00:00 - UserID: 5 / Normal - OK [F3]\r\n"
            "04.03.2024 16:05:00 - UserID: 7 / Normal - OK [F3]\r\n");
        const QString setAsideFile = rig.days.filePath(QStringLiteral("2024_3_5.preskoceno.txt"));

        const auto process = [&] {
            rig.part<QListWidget>("lbxLog")->clear();
            rig.prompts.answerOpenFile(loaded);
            rig.trigger("mnuLoadLog");
            rig.trigger("mnuProcessLog");
            if (!rig.idle())
                return QStringList{QStringLiteral("(still busy)")};
            return rig.messages();
        };
        QStringList log = process();
        QVERIFY2(log.contains("Upisano dolazaka: 1, odlazaka: 1, zatvoreno dolazaka: 1,"
                              " vec u bazi: 0, preskoceno: 1"),
                 qPrintable(log.join('\n')));
        QVERIFY(log.contains("Preskoceni redovi zapamceni u fajl: 2024_3_5.preskoceno.txt"));
        QFile file(setAsideFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), tooLarge + "\r\n");
        file.close();

        log = process();
        QVERIFY2(log.contains("Upisano dolazaka: 0, odlazaka: 0, zatvoreno dolazaka: 0,"
                              " vec u bazi: 3, preskoceno: 1"),
                 qPrintable(log.join('\n')));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), tooLarge + "\r\n");
        // A name no day file has, next to the day's own when sorted.
        QVERIFY(QStringLiteral("2024_3_5.preskoceno.txt") < dayFileName(QDate(2024, 3, 5)));
        QVERIFY(QStringLiteral("2024_3_5.preskoceno.txt") > dayFileName(QDate(2024, 3, 4)));
    }

    // The dialog's database test moves the program's connection to a path
    // that opens, and the runs transfer there. A path that does not open
    // leaves the connection where it was. The stored path never changes.
    void databaseTestMovesTheConnection()
    {
        const QString stored = fbtest::createTestDatabase(fbtest::Where::Embedded, QStringLiteral("stored"));
        const QString tested = fbtest::createTestDatabase(fbtest::Where::Embedded, QStringLiteral("tested"));
        const QString missing = QStringLiteral("/nowhere/zv.fdb");
        Rig rig(stored);
        rig.start();
        QVERIFY2(rig.prompts.shown().isEmpty(), qPrintable(rig.prompts.texts(Kind::Error).join('\n')));
        Database &db = rig.database;
        const auto testInDialog = [&rig](const QString &path) {
            rig.prompts.clear();
            const auto opened = onSettingsDialog([&path](TfrmOptions &dialog) {
                dialog.findChild<QLineEdit *>(QStringLiteral("fnBaza"))->setText(path);
                auto *test = dialog.findChild<QToolButton *>(QStringLiteral("sbTest"));
                test->click();
                // The answer comes while the dialog is up.
                QVERIFY(QTest::qWaitFor([test] { return test->isEnabled(); }, kOpenWaitMs));
                dialog.reject();
            });
            rig.trigger("btnPodesavanja");
            QVERIFY(*opened);
        };
        const auto collectOneRecord = [&rig] {
            rig.line.respondAfterWrites(kRecordResponse);
            rig.line.respondAfterWrites(kNoMoreRecords);
            rig.trigger("btnConnect");
            QVERIFY(rig.idle());
            QVERIFY2(rig.collector->lastRunSucceeded(), qPrintable(rig.messages().join('\n')));
        };
        const auto rows = [&db] {
            return fbtest::valueOf(db, QStringLiteral("select count(*) from zv_log")).toInt();
        };

        // The box says why the path did not open, below its own line.
        const QString refused = "Greska u otvaranju baze: " + missing + "!\nRazlog: ";
        testInDialog(missing);
        QCOMPARE(rig.prompts.texts(Kind::Error).size(), 1);
        QVERIFY(rig.prompts.texts(Kind::Error).last().startsWith(refused));
        QVERIFY(db.isOpen());
        QCOMPARE(db.path(), stored);
        collectOneRecord();
        QCOMPARE(rows(), 1);

        testInDialog(tested);
        QCOMPARE(rig.prompts.texts(Kind::Information), QStringList({"Putanja do baze je OK!"}));
        QVERIFY(db.isOpen());
        QCOMPARE(db.path(), tested);
        QTRY_VERIFY(db.isListening());
        QCOMPARE(rows(), 0);
        collectOneRecord();
        QCOMPARE(rows(), 1);

        testInDialog(missing);
        QVERIFY(rig.prompts.texts(Kind::Error).last().startsWith(refused));
        // A path that fails leaves the connection listening where it was.
        QCOMPARE(db.path(), tested);
        QTRY_VERIFY(db.isListening());
        // The test never changes the stored path.
        QCOMPARE(rig.settings.read(settings::databaseName), stored);
    }

    // Closed at one place and size, the window comes back there; a
    // placement that cannot be read is reported and the window shows.
    void placementKeptFromCloseToNextStart()
    {
        Rig rig;
        TMainForm &first = rig.showActive();
        const QRect stored(QPoint(60, 50), QSize(600, 400));
        first.setGeometry(stored);
        rig.trigger("btnKraj");
        QTRY_VERIFY(!first.isVisible());
        QVERIFY(!rig.settings.ReadTextSetting(QStringLiteral("NormPos"), QString()).isEmpty());

        TMainForm &second = rig.showActive();
        QCOMPARE(second.geometry(), stored);

        rig.window.reset();   // saves its placement as it goes
        rig.registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Glavni"),
                              QStringLiteral("FormVersion"), RegValue::fromDword(0));
        rig.prompts.clear();
        TMainForm &third = rig.showActive();
        QCOMPARE(rig.prompts.texts(Kind::Error).last(),
                 QStringLiteral("Invalid data type for 'FormVersion'"));
        QVERIFY(third.isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
