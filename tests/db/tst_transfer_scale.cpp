#include "db/connect.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <array>
#include <latch>
#include <memory>
#include <thread>

namespace {

// The history: 300 users, one closed day each for 334 days, 100,200 rows.
// Its indexes are built with fresh statistics, which still send the
// open-arrival lookup to the departures' index unless the statement says
// otherwise.
constexpr int kUsers = 300;
constexpr int kHistoryDays = 334;
constexpr int kHistoryRows = kUsers * kHistoryDays;
constexpr std::chrono::minutes kHistoryLoadBound{5};
// A lookup on its own index reads a few index pages and the rows it finds;
// one on the departures' index reads every row of the user, about a
// thousand pages on this history.
constexpr int kMostFetchesPerLine = 150;
constexpr int kCollectors = 8;
constexpr int kUsersPerCollector = 250;   // four passages each

QString passage(int user, const QString &dateTime, const char *key = "")
{
    return QStringLiteral("%1 - UserID: %2 / Normal - OK%3")
        .arg(dateTime)
        .arg(user)
        .arg(QLatin1String(key));
}

QStringList everyUser(const QString &dateTime, const char *key = "")
{
    QStringList lines;
    for (int user = 1; user <= kUsers; ++user)
        lines << passage(user, dateTime, key);
    return lines;
}

// Page fetches of this connection so far, as the server counts them.
qint64 pageFetches(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec("select io.mon$page_fetches from mon$attachments a"
                    " join mon$io_stats io on io.mon$stat_id = a.mon$stat_id"
                    " where a.mon$attachment_id = current_connection")
        || !query.next())
        throw fbtest::FixtureError(query.lastError().text().toStdString());
    return query.value(0).toLongLong();
}

bool transfer(Database &db, const QStringList &pane, QStringList &log,
              TransferReport *report = nullptr)
{
    return TransferLog(pane, db.path(), db, [&](const QString &l) { log << l; }, {},
                       report);
}

} // namespace

class TstTransferScale : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void lookupsStayOnTheirIndex_data();
    void lookupsStayOnTheirIndex();
    void eightCollectorsAtOnce();
    void worksWithoutIndexesAndTrigger();

private:
    QString m_path;
    std::unique_ptr<fbtest::ScopedConnection> m_connection;
};

void TstTransferScale::initTestCase()
{
    m_path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("history"));
    fbtest::loadHistory(m_path, kUsers, kHistoryDays, kHistoryLoadBound);
    m_connection = std::make_unique<fbtest::ScopedConnection>(QStringLiteral("history"));
    m_connection->open(m_path);
}

void TstTransferScale::init()
{
    fbtest::isqlQuery(m_path, QStringLiteral("delete from zv_log where id > %1; commit;")
                                  .arg(kHistoryRows));
}

void TstTransferScale::cleanupTestCase()
{
    m_connection.reset();
}

void TstTransferScale::lookupsStayOnTheirIndex_data()
{
    QTest::addColumn<QStringList>("stored");   // pushed before the one measured
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<int>("added");

    const QStringList arrivals = everyUser(QStringLiteral("01.06.2026 08:00:00"));
    QTest::newRow("arrivals") << QStringList() << arrivals << kUsers;
    QTest::newRow("departures closing arrivals") << arrivals
        << everyUser(QStringLiteral("01.06.2026 16:00:00"), " [F3]") << kUsers;
    QTest::newRow("departures without an arrival") << QStringList()
        << everyUser(QStringLiteral("02.06.2026 16:00:00"), " [F3]") << kUsers;
    QTest::newRow("passages already stored") << arrivals << arrivals << 0;
}

// Every lookup reads about as much on a table of history as on an empty
// one, whichever index the statistics favour.
void TstTransferScale::lookupsStayOnTheirIndex()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, pane);
    QFETCH(int, added);

    Database &db = m_connection->database();
    QStringList log;
    if (!stored.isEmpty())
        QVERIFY2(transfer(db, stored, log), qPrintable(log.join(u'\n')));
    const qint64 before = pageFetches(db.connection());
    TransferReport report;
    QVERIFY2(transfer(db, pane, log, &report), qPrintable(log.join(u'\n')));
    const qint64 perLine = (pageFetches(db.connection()) - before) / pane.size();
    qInfo("page fetches per line: %lld", qlonglong(perLine));
    QCOMPARE(report.added, added);
    QVERIFY2(perLine < kMostFetchesPerLine, qPrintable(QString::number(perLine)));
}

// Eight collectors writing at the same moment all succeed on their first
// run, each passage is stored once and no ID twice.
void TstTransferScale::eightCollectorsAtOnce()
{
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("eight"));
    std::latch start(kCollectors);
    std::array<QStringList, kCollectors> logs;
    std::array<bool, kCollectors> ok{};
    std::array<TransferReport, kCollectors> reports;
    const auto collector = [&](int c) {
        QStringList lines;
        for (int u = 0; u < kUsersPerCollector; ++u) {
            const int user = c * 1000 + u;
            lines << passage(user, QStringLiteral("15.03.2007 07:%1:00").arg(u % 60, 2, 10, QLatin1Char('0')))
                  << passage(user, QStringLiteral("15.03.2007 12:00:00"), " [F3]")
                  << passage(user, QStringLiteral("15.03.2007 12:30:00"), " [F1]")
                  << passage(user, QStringLiteral("15.03.2007 16:00:00"), " [F3]");
        }
        fbtest::ScopedConnection connection(QStringLiteral("collector %1").arg(c));
        connection.open(path);
        start.arrive_and_wait();
        ok[c] = transfer(connection.database(), lines, logs[c], &reports[c]);
    };
    std::vector<std::thread> threads;
    for (int c = 0; c < kCollectors; ++c)
        threads.emplace_back(collector, c);
    for (std::thread &t : threads)
        t.join();

    int retries = 0;
    for (int c = 0; c < kCollectors; ++c) {
        QVERIFY2(ok[c], qPrintable(logs[c].join(u'\n')));
        retries += reports[c].retries;
    }
    qInfo("retries: %d", retries);
    const QString rows = QString::number(kCollectors * kUsersPerCollector * 2);
    QCOMPARE(fbtest::isqlValues(path, QStringLiteral(
                 "select count(*), count(distinct id), count(distinct zapid || ' ' || datum_in"
                 " || ' ' || vreme_in), count(sati) from zv_log;")),
             QStringList({rows, rows, rows, rows}));
}

// A database made by another program, without the indexes and the trigger:
// the transfer says once per start that the indexes are missing, and still
// stores each passage once under IDs of its own, raising the counter itself.
void TstTransferScale::worksWithoutIndexesAndTrigger()
{
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("bare"));
    fbtest::isqlQuery(path, QStringLiteral("drop trigger zv_log_raise_id; drop index ix_zv_log_in;"
                                           " drop index ix_zv_log_out; commit;"));
    fbtest::ScopedConnection connection(QStringLiteral("bare"));
    connection.open(path);

    QStringList first;
    QVERIFY(transfer(connection.database(),
                     {passage(1, "15.03.2007 08:00:00"), passage(2, "15.03.2007 08:00:00")}, first));
    QCOMPARE(first.count(missingIndexesText), 1);
    QStringList second;
    QVERIFY(transfer(connection.database(),
                     {passage(1, "15.03.2007 16:00:00", " [F3]"), passage(3, "15.03.2007 09:00:00")},
                     second));
    QCOMPARE(second.count(missingIndexesText), 0);
    QCOMPARE(fbtest::isqlValues(path, QStringLiteral(
                 "select id || ' ' || zapid || ' ' || coalesce(sati, '-') from zv_log order by id;")),
             QStringList({"1 1 8", "2 2 -", "3 3 -"}));
    QVERIFY(fbtest::isqlValues(path, QStringLiteral("select id from poslednji;")).value(0).toInt()
            >= 3);
}

QTEST_GUILESS_MAIN(TstTransferScale)
#include "tst_transfer_scale.moc"
