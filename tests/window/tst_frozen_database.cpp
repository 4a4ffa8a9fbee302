#include "app/collector.h"
#include "app/status_log.h"
#include "core/clock.h"
#include "core/texts.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "settings/memory_registry.h"
#include "settings/settings_store.h"
#include "support/collector_rig.h"
#include "support/fake_line.h"
#include "support/fake_prompts.h"
#include "support/firebird_fixture.h"
#include "support/private_server.h"
#include "terminal/paket.h"
#include "window/mainwindow.h"

#include <QAction>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kRecordResponse =
    QByteArray::fromHex("08020000001a0100" "1e2d080f030007000102000004d20000" "ab03");
const QByteArray kNoMoreRecords = FrameBytes(kResponseStart, kNoRecordLeft);

// The chunk bound of the transfer that meets the frozen server.
constexpr std::chrono::milliseconds kFrozenChunkBound = 2s;
// How long start-up and the run may take in all; only a hang reaches them.
constexpr int kOpenWaitMs = 30000;
constexpr int kRunWaitMs = 90000;
// A beat of the test's own, as the window's timers have.
constexpr std::chrono::milliseconds kTick = 20ms;

} // namespace

// The window over a server of the test's own, frozen while a run
// transfers: the window's thread goes on serving commands and timers.
class TestFrozenDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void servedWhileTheTransferWaits();
};

// While the transfer waits on the frozen server, a command ("Obrisi
// podatke", refused while busy) and a timer tick are served: the refusal
// and the tick come before the transfer's failure line, not after it.
void TestFrozenDatabase::servedWhileTheTransferWaits()
{
    PrivateServer server;
    const QString started = server.start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("frozen"));

    MemoryRegistry registry = fbtest::loginRegistry(fbtest::serverEnv().password);
    SettingsStore settings(registry);
    QTemporaryDir days;
    settings.write(settings::logFolder, days.path());
    settings.write(settings::databaseName, path);
    FakeLine line;
    line.respondAfterWrites(kRecordResponse);
    line.respondAfterWrites(kNoMoreRecords);
    FakePrompts prompts;
    collectortest::FixedClock clock;
    Database database;
    DatabaseTransferService transfer(database, TransferBounds{kFrozenChunkBound, kLockWait});
    Collector collector(settings, registry, line, prompts, clock, transfer);
    TMainForm window(collector, settings, registry, database, prompts, clock);
    QVERIFY(QTest::qWaitFor([&] {
        return window.databaseState() != ConnectionKeeper::State::Opening;
    }, kOpenWaitMs));
    QVERIFY2(database.isOpen(), qPrintable(prompts.texts(FakePrompts::Kind::Error).join('\n')));

    auto *log = window.findChild<QListWidget *>(QStringLiteral("lbxLog"));
    auto *clear = window.findChild<QAction *>(QStringLiteral("mnuObrisi"));
    QVERIFY(log && clear);
    const int lead = statusLogLine(clock.now(), QString()).size();
    const auto messages = [&] {
        QStringList out;
        for (int i = 0; i < log->count(); ++i)
            out << log->item(i)->text().mid(lead);
        return out;
    };

    // What the window's thread did, in the order it did it.
    QStringList order;
    connect(&collector, &Collector::logMessage, this, [&](const QString &text) {
        if (text.startsWith(operatorText(Text::TransferFailed)))
            order << QStringLiteral("failed");
    });
    QTimer tick;
    tick.setInterval(kTick);
    connect(&tick, &QTimer::timeout, this, [&] {
        order << QStringLiteral("tick");
        tick.stop();
    });
    QStringList paneBefore;
    connect(&collector, &Collector::phaseChanged, this, [&](Collector::Phase phase) {
        if (phase != Collector::Phase::Transferring)
            return;
        paneBefore = collector.pane();
        // The command comes as the operator's would, through the event queue.
        QMetaObject::invokeMethod(clear, [&] {
            clear->trigger();
            order << QStringLiteral("command");
        }, Qt::QueuedConnection);
        tick.start();
    });

    QVERIFY(server.freeze());
    collector.CollectLog();
    QVERIFY(QTest::qWaitFor([&] { return !collector.isBusy(); }, kRunWaitMs));
    QVERIFY(server.thaw());

    QVERIFY(!collector.lastRunSucceeded());
    QCOMPARE(order, QStringList({"command", "tick", "failed"}));
    const QStringList shown = messages();
    const qsizetype refused = shown.indexOf(operatorText(Text::RunInProgress));
    qsizetype failed = -1;
    for (qsizetype i = 0; i < shown.size() && failed < 0; ++i) {
        if (shown.at(i).startsWith(operatorText(Text::TransferFailed)))
            failed = i;
    }
    QVERIFY2(refused >= 0 && failed > refused, qPrintable(shown.join('\n')));
    // The refused command left the pane as it was.
    QVERIFY(!paneBefore.isEmpty());
    QCOMPARE(collector.pane(), paneBefore);
}

QTEST_MAIN(TestFrozenDatabase)
#include "tst_frozen_database.moc"
