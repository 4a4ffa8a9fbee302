#include "db/connect.h"
#include "db/transfer.h"
#include "support/fetch_posts.h"
#include "support/firebird_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

// How long a transfer may take against a frozen server before it counts as
// one that waited on the client's own connect time-out of three minutes.
constexpr auto kFrozenSanity = 90s;
// The chunk bound of the transfers that meet a frozen server.
constexpr std::chrono::milliseconds kShortChunkBound = 2s;
constexpr auto kPollPause = 100ms;
constexpr auto kScriptTimeout = 60s;
constexpr int kBacklog = 20000;


struct Transfer
{
    bool ok = false;
    QStringList log;
    std::chrono::milliseconds took{};
};

Transfer transfer(Connection &db, const QStringList &pane, const TransferBounds &bounds = {})
{
    Transfer result;
    QElapsedTimer timer;
    timer.start();
    result.ok = TransferLog(pane, db.path(), db,
                            [&](const QString &line) { result.log << line; }, bounds);
    result.took = std::chrono::milliseconds(timer.elapsed());
    return result;
}

} // namespace

// A server of the test's own, restarted, killed and frozen under a collector
// that keeps one connection, as the window does.
class TstServerOutage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void restartBetweenRuns();
    void killedMidTransfer();
    void frozenMidTransfer();

private:
    void server(const QString &command);
    qint64 serverPid() const;
    int storedRows();
    // Waits until the transfer has committed at least one chunk.
    void waitForFirstChunk();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    std::unique_ptr<fbtest::ScopedConnection> m_connection;
};

void TstServerOutage::server(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/scripts/fbserver.sh"),
            {command, m_dir->path()});
    QVERIFY(p.waitForFinished(int(std::chrono::milliseconds(kScriptTimeout).count())));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
}

qint64 TstServerOutage::serverPid() const
{
    QFile file(m_dir->filePath(QStringLiteral("pid")));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

int TstServerOutage::storedRows()
{
    return fbtest::isqlValues(m_path, QStringLiteral("select count(*) from zv_log;")).value(0).toInt();
}

void TstServerOutage::waitForFirstChunk()
{
    while (storedRows() == 0)
        std::this_thread::sleep_for(kPollPause);
}

void TstServerOutage::initTestCase()
{
    const QString base = qEnvironmentVariable("ZV_TEST_TMP", QDir::tempPath());
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/outage-XXXXXX"));
    QVERIFY(m_dir->isValid());
    server(QStringLiteral("start"));
    // The fixture's helpers, isql-fb included, then reach this server.
    QFile env(m_dir->filePath(QStringLiteral("env")));
    QVERIFY(env.open(QIODevice::ReadOnly));
    for (const QByteArray &line : env.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith("export ZV_FB_") && eq > 0)
            qputenv(line.mid(7, eq - 7).constData(), line.mid(eq + 1).replace('\'', ""));
    }
    m_path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("outage"));
    m_connection = std::make_unique<fbtest::ScopedConnection>(QStringLiteral("outage"));
    m_connection->open(m_path);
}

void TstServerOutage::cleanupTestCase()
{
    if (const qint64 pid = serverPid())
        ::kill(pid_t(pid), SIGCONT);
    m_connection.reset();
    if (m_dir)
        server(QStringLiteral("stop"));
}

// The connection a server restart broke is opened again before the next
// transfer, which succeeds and says so once.
void TstServerOutage::restartBetweenRuns()
{
    fbtest::isqlQuery(m_path, QStringLiteral("delete from zv_log; commit;"));
    const QStringList first{"15.03.2007 08:00:00 - UserID: 1 / Normal - OK"};
    const Transfer before = transfer(m_connection->database(), first);
    QVERIFY2(before.ok, qPrintable(before.log.join(u'\n')));

    server(QStringLiteral("restart"));
    const QStringList second{"15.03.2007 08:00:01 - UserID: 2 / Normal - OK"};
    const Transfer after = transfer(m_connection->database(), second);
    QVERIFY2(after.ok, qPrintable(after.log.join(u'\n')));
    QCOMPARE(after.log.count(operatorText(Text::Reconnected)), 1);
    QCOMPARE(storedRows(), 2);

    const Transfer again = transfer(m_connection->database(), second);
    QVERIFY(again.ok);
    QCOMPARE(again.log.count(operatorText(Text::Reconnected)), 0);
}

// The chunks committed before the server died stay; the next run, once the
// server is back, writes the rest exactly once.
void TstServerOutage::killedMidTransfer()
{
    fbtest::isqlQuery(m_path, QStringLiteral("delete from zv_log; commit;"));
    const QStringList lines = distinctArrivals(kBacklog);
    std::thread killer([this] {
        waitForFirstChunk();
        ::kill(pid_t(serverPid()), SIGKILL);
    });
    const Transfer cut = transfer(m_connection->database(), lines);
    killer.join();
    QVERIFY(!cut.ok);
    QVERIFY2(cut.log.last().startsWith(operatorText(Text::TransferFailed)), qPrintable(cut.log.join(u'\n')));

    server(QStringLiteral("restart"));
    const int kept = storedRows();
    qInfo("rows committed before the kill: %d of %d", kept, kBacklog);
    QVERIFY(kept > 0 && kept < kBacklog);

    const Transfer rest = transfer(m_connection->database(), lines);
    QVERIFY2(rest.ok, qPrintable(rest.log.join(u'\n')));
    QCOMPARE(rest.log.last(), summaryLine({.alreadyStored = kept, .arrived = kBacklog - kept}));
    QCOMPARE(fbtest::isqlValues(m_path, QStringLiteral(
                 "select count(*) || ' ' || count(distinct zapid) || ' ' || count(distinct id)"
                 " from zv_log;")),
             QStringList{QStringLiteral("%1 %1 %1").arg(kBacklog)});
}

// A server that stops answering in the middle of a chunk fails the transfer
// at the chunk's bound with the text that says so, not that data are
// locked; the next run against it still frozen fails within the ping and
// connect bounds instead of the client's three minutes; once it answers
// again, the run writes the rest.
void TstServerOutage::frozenMidTransfer()
{
    fbtest::isqlQuery(m_path, QStringLiteral("delete from zv_log; commit;"));
    const QStringList lines = distinctArrivals(kBacklog);
    const TransferBounds bounds{kShortChunkBound, kLockWait};
    std::thread freezer([this] {
        waitForFirstChunk();
        ::kill(pid_t(serverPid()), SIGSTOP);
    });
    const Transfer frozen = transfer(m_connection->database(), lines, bounds);
    freezer.join();
    const Transfer stillFrozen = transfer(m_connection->database(), lines, bounds);
    ::kill(pid_t(serverPid()), SIGCONT);
    qInfo("frozen mid-chunk: failed after %lld ms; still frozen at the start: after %lld ms",
          qlonglong(frozen.took.count()), qlonglong(stillFrozen.took.count()));

    QVERIFY(!frozen.ok);
    QCOMPARE(frozen.log, QStringList{operatorText(Text::TransferFailed) + operatorText(Text::DatabaseNotResponding)});
    QVERIFY(frozen.took < kFrozenSanity);
    QVERIFY(!stillFrozen.ok);
    QVERIFY(stillFrozen.took < kFrozenSanity);

    // The chunk the server was committing when it froze may still land once
    // it answers again; either way the next run completes it exactly once.
    const Transfer rest = transfer(m_connection->database(), lines);
    QVERIFY2(rest.ok, qPrintable(rest.log.join(u'\n')));
    QCOMPARE(fbtest::isqlValues(m_path, QStringLiteral(
                 "select count(*) || ' ' || count(distinct zapid) || ' ' || count(distinct id)"
                 " from zv_log;")),
             QStringList{QStringLiteral("%1 %1 %1").arg(kBacklog)});
}

QTEST_GUILESS_MAIN(TstServerOutage)
#include "tst_server_outage.moc"
