#include "db/connect.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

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

bool transfer(Connection &db, const QStringList &pane, QStringList &log,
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
    // The history with the indexes this project makes, and with indexes that
    // lead with the user, as an older database may have them.
    enum Shape { DateFirst, UserFirst, Shapes };
    std::array<QString, Shapes> m_paths;
    std::array<std::unique_ptr<fbtest::ScopedConnection>, Shapes> m_connections;
};

void TstTransferScale::initTestCase()
{
    for (int shape = DateFirst; shape < Shapes; ++shape) {
        const QString name = QStringLiteral("history%1").arg(shape);
        m_paths[shape] = fbtest::createTestDatabase(fbtest::Where::Server, name);
        fbtest::loadHistory(m_paths[shape], kUsers, kHistoryDays, kHistoryLoadBound);
        m_connections[shape] = std::make_unique<fbtest::ScopedConnection>(name);
    }
    fbtest::isqlQuery(m_paths[UserFirst],
                      QStringLiteral("drop index ix_zv_log_day_in; drop index ix_zv_log_day_out;"
                                     " create index ix_user_in on zv_log (zapid, datum_in, vreme_in);"
                                     " create index ix_user_out on zv_log (zapid, datum_out, vreme_out);"
                                     " commit;"),
                      kHistoryLoadBound);
    for (int shape = DateFirst; shape < Shapes; ++shape)
        m_connections[shape]->open(m_paths[shape]);
}

void TstTransferScale::init()
{
    for (const QString &path : m_paths)
        fbtest::isqlQuery(path, QStringLiteral("delete from zv_log where id > %1; commit;")
                                    .arg(kHistoryRows));
}

void TstTransferScale::cleanupTestCase()
{
    for (auto &connection : m_connections)
        connection.reset();
}

void TstTransferScale::lookupsStayOnTheirIndex_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<QStringList>("stored");   // pushed before the one measured
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<int>("added");

    const QStringList arrivals = everyUser(QStringLiteral("01.06.2026 08:00:00"));
    for (const auto &shapeAndName : {std::pair{int(DateFirst), "date first"},
                                     std::pair{int(UserFirst), "user first"}}) {
        // Named copies: a lambda may not capture a structured binding here.
        const int shape = shapeAndName.first;
        const char *const name = shapeAndName.second;
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s, %s", name, what) << shape;
        };
        row("arrivals") << QStringList() << arrivals << kUsers;
        row("departures closing arrivals")
            << arrivals << everyUser(QStringLiteral("01.06.2026 16:00:00"), " [F3]") << kUsers;
        row("departures without an arrival")
            << QStringList() << everyUser(QStringLiteral("02.06.2026 16:00:00"), " [F3]")
            << kUsers;
        row("passages already stored") << arrivals << arrivals << 0;
    }
}

// Every lookup reads about as much on a table of history as on an empty
// one, whichever index the statistics favour, on either shape of index.
void TstTransferScale::lookupsStayOnTheirIndex()
{
    QFETCH(int, shape);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, pane);
    QFETCH(int, added);

    Connection &db = m_connections[shape]->database();
    QStringList log;
    if (!stored.isEmpty())
        QVERIFY2(transfer(db, stored, log), qPrintable(log.join(u'\n')));
    const qint64 before = fbtest::pageCounts(db).fetches;
    TransferReport report;
    QVERIFY2(transfer(db, pane, log, &report), qPrintable(log.join(u'\n')));
    const qint64 perLine = (fbtest::pageCounts(db).fetches - before) / pane.size();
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
    fbtest::isqlQuery(path, QStringLiteral("drop trigger zv_log_raise_id; drop index ix_zv_log_day_in;"
                                           " drop index ix_zv_log_day_out; commit;"));
    fbtest::ScopedConnection connection(QStringLiteral("bare"));
    connection.open(path);

    QStringList first;
    QVERIFY(transfer(connection.database(),
                     {passage(1, "15.03.2007 08:00:00"), passage(2, "15.03.2007 08:00:00")}, first));
    QCOMPARE(first.count(operatorText(Text::IndexesMissing)), 1);
    QStringList second;
    QVERIFY(transfer(connection.database(),
                     {passage(1, "15.03.2007 16:00:00", " [F3]"), passage(3, "15.03.2007 09:00:00")},
                     second));
    QCOMPARE(second.count(operatorText(Text::IndexesMissing)), 0);
    QCOMPARE(fbtest::isqlValues(path, QStringLiteral(
                 "select id || ' ' || zapid || ' ' || coalesce(sati, '-') from zv_log order by id;")),
             QStringList({"1 1 8", "2 2 -", "3 3 -"}));
    QVERIFY(fbtest::isqlValues(path, QStringLiteral("select id from poslednji;")).value(0).toInt()
            >= 3);
}

QTEST_GUILESS_MAIN(TstTransferScale)
#include "tst_transfer_scale.moc"
