// The wiring both programs listen with (the keeper, the requests, the
// database's owner and the transfer through it) over a Firebird server of
// the test's own that fails under it: the answer row held up past its
// bound, the server frozen in the middle of a transfer. The bounds are
// shortened, so the faults come within seconds.

#include "app/collector.h"
#include "app/listening.h"
#include "core/texts.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "db/remote_fetch.h"
#include "support/collector_rig.h"
#include "support/fetch_posts.h"
#include "support/firebird_fixture.h"
#include "support/private_server.h"
#include "support/stored_passages.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Kind = FakePrompts::Kind;

constexpr std::chrono::milliseconds kChunkBound = 2s;
constexpr std::chrono::milliseconds kAnswerBound = 2s;
const KeeperTiming kTiming{200ms, 200ms, 1s, 1min};
// Only a hang reaches it: a cut answer, a reconnect and a run take seconds.
constexpr int kWaitMs = 60000;
constexpr int kBacklog = 20000;

const QString kEvent = QStringLiteral("ZV_LOG_FETCH");

int storedRows(const QString &path)
{
    return fbtest::isqlValues(path, QStringLiteral("select count(*) from zv_log;")).value(0).toInt();
}

// One collector listening as the programs listen, its terminal handing out
// one passage of a user of its own in every run.
struct Rig
{
    MemoryRegistry registry = fbtest::loginRegistry(fbtest::serverEnv().password);
    SettingsStore settings{registry};
    FakeLine line;
    FakePrompts prompts;
    collectortest::FixedClock clock;
    QTemporaryDir days;
    Database database;
    DatabaseTransferService transfer{database, TransferBounds{kChunkBound, kLockWait}};
    Collector collector{settings, registry, line, prompts, clock, transfer};
    std::unique_ptr<Listening> listening;
    QStringList log;
    QStringList lines;   // what the runs took off the terminal
    QList<bool> runs;    // each run's outcome
    collectortest::PassagePerRun terminal;

    explicit Rig(const QString &path)
    {
        settings.write(settings::logFolder, days.path());
        settings.write(settings::databaseName, path);
        listening = std::make_unique<Listening>(collector, database, prompts, clock,
                                                loginFromSettings(settings, registry, prompts),
                                                QStringList{kEvent}, kTiming, kAnswerBound);
        QObject::connect(&collector, &Collector::logMessage, [this](const QString &t) { log << t; });
        QObject::connect(listening.get(), &Listening::logMessage,
                         [this](const QString &t) { log << t; });
        QObject::connect(&collector, &Collector::paneLineAppended,
                         [this](const QString &l) { lines << l; });
        QObject::connect(&collector, &Collector::runFinished, [this](bool ok) { runs << ok; });
        terminal.serve(collector, line);
    }

    bool startListening()
    {
        listening->start();
        return QTest::qWaitFor(
            [this] { return listening->keeper().state() == ConnectionKeeper::State::Listening; },
            kWaitMs);
    }
    qsizetype answered() const { return log.count(fetchAnsweredText); }
    qsizetype failedAnswers() const { return prompts.texts(Kind::Error).count(answerFailedText); }
    bool told(Text text) const
    {
        const QString head = operatorText(text, {QString()});
        return std::any_of(log.begin(), log.end(), [&](const QString &m) { return m.startsWith(head); });
    }
    // Until every request heard has been answered and no run is left.
    bool settled()
    {
        return QTest::qWaitFor(
            [this] {
                return !collector.isBusy() && answered() >= 1
                       && answered() == log.count(fetchRequestedText);
            },
            kWaitMs);
    }
    QString transcript() const
    {
        return log.join(u'\n') + u'\n' + prompts.texts(Kind::Error).join(u'\n');
    }
};

} // namespace

class TestListeningFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void answerHeldPastItsBound_data();
    void answerHeldPastItsBound();
    void frozenMidTransfer();

private:
    // Once listening again, a request is heard and answered without a
    // failure.
    void answerNextRequest(Rig &rig, const QString &path);
    // Every successful answer wrote one row, the request after the fault
    // among them, and every passage stands in zv_log once.
    void verifyAnsweredOnce(const Rig &rig, const QString &path, const QStringList &lines);

    std::unique_ptr<PrivateServer> m_server;
};

void TestListeningFaults::initTestCase()
{
    m_server = std::make_unique<PrivateServer>();
    const QString started = m_server->start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
}

void TestListeningFaults::cleanupTestCase()
{
    m_server.reset();
}

void TestListeningFaults::answerNextRequest(Rig &rig, const QString &path)
{
    QVERIFY2(QTest::qWaitFor([&] {
                 return rig.listening->keeper().state() == ConnectionKeeper::State::Listening;
             }, kWaitMs),
             qPrintable(rig.transcript()));
    const qsizetype failedBefore = rig.failedAnswers();
    const qsizetype requestsBefore = rig.log.count(fetchRequestedText);
    fbtest::postFetchRequest(path);
    QVERIFY2(QTest::qWaitFor([&] { return rig.log.count(fetchRequestedText) > requestsBefore; },
                             kWaitMs),
             qPrintable(rig.transcript()));
    QVERIFY2(rig.settled(), qPrintable(rig.transcript()));
    QCOMPARE(rig.failedAnswers(), failedBefore);
}

void TestListeningFaults::verifyAnsweredOnce(const Rig &rig, const QString &path,
                                             const QStringList &lines)
{
    QVERIFY2(rig.answered() > rig.failedAnswers(), qPrintable(rig.transcript()));
    QCOMPARE(fbtest::acknowledgements(path), int(rig.answered() - rig.failedAnswers()));
    verifyStoredOnce(path, lines);
}

void TestListeningFaults::answerHeldPastItsBound_data()
{
    QTest::addColumn<bool>("frozen");
    // The watchdog's cancel ends the insert's wait; the connection stays.
    QTest::newRow("row held") << false;
    // The cancel is never answered: the watchdog cuts the connection, with
    // its events registered, under the waiting insert.
    QTest::newRow("row held, server frozen") << true;
}

// The answer row's insert waits for a row another client holds, past the
// answer's bound. The failure is told once; the program goes on and, once
// the row is free, answers the next request with one row.
void TestListeningFaults::answerHeldPastItsBound()
{
    QFETCH(bool, frozen);
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("answer"));
    Rig rig(path);
    QVERIFY2(rig.startListening(), qPrintable(rig.transcript()));

    // The next eventid, inserted and not committed: the answer's insert of
    // the same key waits for this transaction.
    fbtest::ScopedConnection holder(QStringLiteral("holder"));
    holder.open(path);
    auto held = std::make_unique<fb::Transaction>(holder.attachment(), kShortTransaction);
    fbtest::exec(*held, QStringLiteral("insert into event (eventid, eventname) values (1, 'held')"));
    const auto answerWaits = [&] {
        return fbtest::valueOf(holder.database(), QStringLiteral(
                   "select count(*) from mon$statements where mon$state = 1"
                   " and mon$attachment_id <> current_connection"
                   " and mon$sql_text containing 'insert into event'")).toInt() > 0;
    };

    fbtest::postFetchRequest(path);
    QVERIFY2(QTest::qWaitFor(answerWaits, kWaitMs), qPrintable(rig.transcript()));
    if (frozen)
        QVERIFY(m_server->freeze());
    QVERIFY2(QTest::qWaitFor([&] { return rig.answered() == 1; }, kWaitMs),
             qPrintable(rig.transcript()));
    if (frozen)
        QVERIFY(m_server->thaw());
    QCOMPARE(rig.failedAnswers(), 1);
    QCOMPARE(rig.told(Text::DatabaseLost), frozen);
    held->rollback();
    held.reset();

    // Listening again (after the cut, reconnected), the next request.
    answerNextRequest(rig, path);
    if (QTest::currentTestFailed())
        return;
    verifyAnsweredOnce(rig, path, rig.lines);
}

// The server stops answering once the first chunk of a long transfer is in,
// and stays so past the chunk's bound: the run fails and keeps its lines,
// its answer fails, and the program goes on. Once the server answers again,
// the connection comes back, the rest is transferred, and the next request
// is answered with one row; every line stands in zv_log once.
void TestListeningFaults::frozenMidTransfer()
{
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("frozen"));
    Rig rig(path);
    // Arrivals on another day than the runs' records.
    const QStringList kept = distinctArrivals(kBacklog);
    rig.collector.adoptKeptLines(kept);
    rig.collector.recoverJournal();
    QVERIFY2(rig.startListening(), qPrintable(rig.transcript()));

    fbtest::postFetchRequest(path);
    QVERIFY2(QTest::qWaitFor([&] { return storedRows(path) > 0; }, kWaitMs),
             qPrintable(rig.transcript()));
    QVERIFY(m_server->freeze());
    QVERIFY2(QTest::qWaitFor([&] { return rig.answered() == 1; }, kWaitMs),
             qPrintable(rig.transcript()));
    QVERIFY(m_server->thaw());
    QCOMPARE(rig.runs.value(0, true), false);
    QCOMPARE(rig.failedAnswers(), 1);

    answerNextRequest(rig, path);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(rig.runs.last(), qPrintable(rig.transcript()));
    verifyAnsweredOnce(rig, path, kept + rig.lines);
}

QTEST_GUILESS_MAIN(TestListeningFaults)
#include "tst_listening_faults.moc"
