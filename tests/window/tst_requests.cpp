// The window hears the fetch requests of other workstations as the
// listening collector does, over a Firebird server of the test's own that
// restarts, and after a database test in the settings dialog that failed.
// Requests are posted with isql-fb, as another workstation would post them.

#include "app/collector.h"
#include "app/status_log.h"
#include "core/texts.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "db/remote_fetch.h"
#include "support/collector_rig.h"
#include "support/fetch_posts.h"
#include "support/firebird_fixture.h"
#include "support/settings_dialog.h"
#include "support/private_server.h"
#include "support/stored_passages.h"
#include "window/mainwindow.h"
#include "window/options.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Kind = FakePrompts::Kind;

// Only a hang reaches them: an open, a reconnect after a restart (within
// the keeper's first pauses) and a run take seconds.
constexpr int kWaitMs = 60000;
// Longer than a restart and the second after it: the post comes while the
// window waits to reconnect, as it may with the program's own pauses.
constexpr std::chrono::milliseconds kFirstReconnectAfterRestart = 5s;


// The window over a scripted terminal that hands out one passage of a
// user of its own in every run, or only says that nothing is left.
struct Rig
{
    MemoryRegistry registry = fbtest::loginRegistry(fbtest::serverEnv().password);
    SettingsStore settings{registry};
    FakeLine line;
    FakePrompts prompts;
    collectortest::FixedClock clock;
    QTemporaryDir days;
    Database database;
    DatabaseTransferService transfer{database};
    Collector collector{settings, registry, line, prompts, clock, transfer};
    std::unique_ptr<TMainForm> window;
    QStringList lines;   // what the runs took off the terminal
    collectortest::PassagePerRun terminal;

    explicit Rig(const QString &path)
    {
        settings.write(settings::logFolder, days.path());
        settings.write(settings::databaseName, path);
        QObject::connect(&collector, &Collector::paneLineAppended,
                         [this](const QString &l) { lines << l; });
        terminal.serve(collector, line);
    }

    // The window, once its connection listens.
    bool start(const KeeperTiming &timing = {})
    {
        window = std::make_unique<TMainForm>(collector, settings, registry, database, prompts,
                                             clock, timing);
        return listening();
    }
    bool listening() const
    {
        return QTest::qWaitFor(
            [this] { return window->databaseState() == ConnectionKeeper::State::Listening; },
            kWaitMs);
    }

    // The status log's messages, without their date and time.
    QStringList messages() const
    {
        const int lead = statusLogLine(clock.now(), QString()).size();
        const auto *log = window->findChild<QListWidget *>(QStringLiteral("lbxLog"));
        QStringList out;
        for (int i = 0; i < log->count(); ++i)
            out << log->item(i)->text().mid(lead);
        return out;
    }
    qsizetype count(Text text) const
    {
        const QString head = operatorText(text, {QString()});
        const QStringList shown = messages();
        return std::count_if(shown.begin(), shown.end(),
                             [&](const QString &m) { return m.startsWith(head); });
    }
    // Until a request heard after the first `before` messages is answered,
    // with every other one, and no run is left.
    bool answeredAfter(qsizetype before) const
    {
        return QTest::qWaitFor(
            [&] {
                const QStringList shown = messages();
                return !collector.isBusy() && shown.mid(before).contains(fetchRequestedText)
                       && shown.count(fetchAnsweredText) == shown.count(fetchRequestedText);
            },
            kWaitMs);
    }
    QString transcript() const
    {
        return messages().join(u'\n') + u'\n' + prompts.texts(Kind::Error).join(u'\n');
    }
};

} // namespace

class TestWindowRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void requestJustAfterARestart();
    void heardAfterAFailedDatabaseTest_data();
    void heardAfterAFailedDatabaseTest();

private:
    std::unique_ptr<PrivateServer> m_server;
};

void TestWindowRequests::initTestCase()
{
    m_server = std::make_unique<PrivateServer>();
    const QString started = m_server->start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TestWindowRequests::cleanupTestCase()
{
    m_server.reset();
}

// A request posted a second after the server came back, while the window
// is still between its reconnect attempts, is answered: the loss and the
// return are told once, the return before the answer; every answer has its
// row, and every passage stands in zv_log once.
void TestWindowRequests::requestJustAfterARestart()
{
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("restart"));
    Rig rig(path);
    KeeperTiming timing;
    timing.firstPause = kFirstReconnectAfterRestart;
    QVERIFY2(rig.start(timing), qPrintable(rig.transcript()));

    const QString restarted = m_server->restart();
    QVERIFY2(restarted.isEmpty(), qPrintable(restarted));
    QTest::qWait(1000);
    const qsizetype before = rig.messages().size();
    QVERIFY2(fbtest::postWhenAccepted(path), qPrintable(rig.transcript()));
    QVERIFY2(rig.answeredAfter(before), qPrintable(rig.transcript()));

    const QStringList messages = rig.messages();
    QCOMPARE(rig.count(Text::DatabaseLost), 1);
    QCOMPARE(messages.count(operatorText(Text::Reconnected)), 1);
    QVERIFY2(messages.indexOf(operatorText(Text::Reconnected)) < messages.indexOf(fetchAnsweredText),
             qPrintable(rig.transcript()));
    QCOMPARE(rig.prompts.texts(Kind::Error), QStringList());
    QCOMPARE(fbtest::acknowledgements(path), int(messages.count(fetchAnsweredText)));
    verifyStoredOnce(path, rig.lines);
}

void TestWindowRequests::heardAfterAFailedDatabaseTest_data()
{
    QTest::addColumn<QString>("tested");
    QTest::newRow("no such file") << fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb");
    QTest::newRow("no server at that port") << QStringLiteral("localhost/1:/nowhere/zv.fdb");
}

// The settings dialog's database test fails, and a run follows whose
// terminal holds only the end marker, so it has nothing to transfer: the
// window's connection stayed on the stored database, listening all along,
// and a posted request is answered with one row.
void TestWindowRequests::heardAfterAFailedDatabaseTest()
{
    QFETCH(QString, tested);
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("stored"));
    Rig rig(path);
    rig.terminal.records = false;
    QVERIFY2(rig.start(), qPrintable(rig.transcript()));

    const QString refused = operatorText(Text::DatabaseOpenFailed, {tested});
    const auto opened = onSettingsDialog([&](TfrmOptions &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("fnBaza"))->setText(tested);
        auto *test = dialog.findChild<QToolButton *>(QStringLiteral("sbTest"));
        test->click();
        // The answer comes while the dialog is up.
        QVERIFY(QTest::qWaitFor([test] { return test->isEnabled(); }, kWaitMs));
        dialog.reject();
    });
    rig.window->findChild<QAction *>(QStringLiteral("btnPodesavanja"))->trigger();
    QVERIFY(*opened);
    QCOMPARE(rig.prompts.texts(Kind::Error).size(), 1);
    QVERIFY2(rig.prompts.texts(Kind::Error).first().startsWith(refused),
             qPrintable(rig.transcript()));

    rig.window->findChild<QAction *>(QStringLiteral("btnConnect"))->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !rig.collector.isBusy(); }, kWaitMs));
    QCOMPARE(rig.lines.size(), 1);   // the end marker

    QVERIFY2(rig.listening(), qPrintable(rig.transcript()));
    QCOMPARE(rig.database.path(), path);
    const qsizetype before = rig.messages().size();
    fbtest::postFetchRequest(path);
    QVERIFY2(rig.answeredAfter(before), qPrintable(rig.transcript()));
    QCOMPARE(rig.prompts.texts(Kind::Error).size(), 1);
    QCOMPARE(fbtest::acknowledgements(path), 1);
    // The connection was never away.
    QCOMPARE(rig.count(Text::DatabaseLost), 0);
}

QTEST_MAIN(TestWindowRequests)
#include "tst_requests.moc"
