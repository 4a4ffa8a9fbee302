// The layer over the Firebird client library, against the test server:
// statements that fail as they are prepared, texts, the event block, and
// the watchdog's thread and its pauses.

#include "db/connection.h"
#include "db/db_watchdog.h"
#include "db/fb_client.h"
#include "support/firebird_fixture.h"

#include <QDir>
#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The statements the server holds prepared for the connection of `database`.
int preparedStatements(Connection &database)
{
    return fbtest::valueOf(database, QStringLiteral(
        "select count(*) from mon$statements where mon$attachment_id = current_connection"))
        .toInt();
}

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray block;
    for (int v : values)
        block.append(char(v));
    return block;
}

} // namespace

class TstFbClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void failedStatementLeavesNothingPrepared_data();
    void failedStatementLeavesNothingPrepared();
    void textsBindWholeOrFail_data();
    void textsBindWholeOrFail();
    void integersOutsideTheColumnFail();
    void eventBlock_data();
    void eventBlock();
    void eventBlockRefusesAnotherShape();
    void operationsStartNoThread();
    void pausedWatchCancelsNothing();

private:
    QString m_path;
    std::unique_ptr<fbtest::ScopedConnection> m_connection;
};

void TstFbClient::initTestCase()
{
    m_path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("fb-client"));
    // The database's own character set, and one column without any, which
    // counts bytes instead of characters.
    fbtest::isqlQuery(m_path, QStringLiteral(
        "create table texts (id integer, short_text varchar(64), long_text varchar(255),"
        " byte_text varchar(255) character set none); commit;"));
    m_connection = std::make_unique<fbtest::ScopedConnection>();
    m_connection->open(m_path);
}

void TstFbClient::cleanupTestCase()
{
    m_connection.reset();
}

// Whether the server refuses the text or this layer refuses what the
// server described, nothing of the statement stays prepared.
void TstFbClient::failedStatementLeavesNothingPrepared_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("error");   // a part of the failure's text

    QTest::newRow("syntax") << "selec 1 from rdb$database" << "Token unknown";
    QTest::newRow("unknown table") << "select 1 from no_such_table" << "NO_SUCH_TABLE";
    QTest::newRow("a column this layer does not read, after the prepare")
        << "select rdb$description from rdb$database" << "Column 1";
    QTest::newRow("a parameter this layer does not bind, after the prepare")
        << "select 1 from rdb$database where rdb$description = ?" << "Parameter 1";
}

void TstFbClient::failedStatementLeavesNothingPrepared()
{
    QFETCH(QString, sql);
    QFETCH(QString, error);
    Connection &database = m_connection->database();
    const int before = preparedStatements(database);
    for (int i = 0; i < 10; ++i) {
        QString failure;
        try {
            inTransaction(database, [&](fb::Transaction &t) { fb::Statement statement(t, sql); });
        } catch (const ZvError &e) {
            failure = e.text();
        }
        QVERIFY2(failure.contains(error), qPrintable(failure));
    }
    QCOMPARE(preparedStatements(database), before);
}

// A text goes to the server whole: stored as it was given, or refused by
// the server with its reason, never cut on the way (in the middle of a
// character, or at a byte count the column's characters do not set).
void TstFbClient::textsBindWholeOrFail_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");   // empty: stored whole

    const QString letters = QStringLiteral("čćžšđČĆŽŠĐ");
    QString twoHundred;
    while (twoHundred.size() < 200)
        twoHundred += letters;
    QTest::newRow("200 letters of two bytes, column of 255")
        << "long_text" << twoHundred << QString();
    QTest::newRow("64 letters of two bytes, column of 64")
        << "short_text" << twoHundred.left(64) << QString();
    QTest::newRow("200 letters, column of 64")
        << "short_text" << twoHundred << "string right truncation";
    QTest::newRow("65 letters, column of 64")
        << "short_text" << twoHundred.left(65) << "string right truncation";
    QTest::newRow("a letter the column's character set lacks")
        << "long_text" << QStringLiteral("Жelvanor") << "transliterate";
    QTest::newRow("100 letters, 200 bytes, column of 255 bytes")
        << "byte_text" << twoHundred.left(100) << QString();
    QTest::newRow("200 letters, 400 bytes, column of 255 bytes")
        << "byte_text" << twoHundred << "string right truncation";
}

void TstFbClient::textsBindWholeOrFail()
{
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, error);
    Connection &database = m_connection->database();
    fbtest::isqlQuery(m_path, QStringLiteral("delete from texts; commit;"));
    const QString insert = QStringLiteral("insert into texts (id, %1) values (1, ?)").arg(column);
    QString failure;
    try {
        inTransaction(database, [&](fb::Transaction &t) { fbtest::exec(t, insert, {text}); });
    } catch (const ZvError &e) {
        failure = e.text();
    }
    const QVariant stored = fbtest::valueOf(
        database, QStringLiteral("select %1 from texts where id = 1").arg(column));
    if (error.isEmpty()) {
        QCOMPARE(failure, QString());
        QCOMPARE(stored.toString(), text);
    } else {
        QVERIFY2(failure.contains(error), qPrintable(failure));
        QVERIFY(stored.isNull());
    }
}

void TstFbClient::integersOutsideTheColumnFail()
{
    Connection &database = m_connection->database();
    const QString error = [&] {
        try {
            inTransaction(database, [](fb::Transaction &t) {
                fbtest::exec(t, QStringLiteral("insert into event (eventid) values (?)"),
                             {qint64(1) << 32});
            });
        } catch (const ZvError &e) {
            return e.text();
        }
        return QString();
    }();
    QVERIFY2(error.contains(QStringLiteral("4294967296")), qPrintable(error));
}

// The client library's block: a version byte, each name after its length
// and before its count, least significant byte first.
void TstFbClient::eventBlock_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<std::vector<quint32>>("counts");
    QTest::addColumn<QByteArray>("block");

    QTest::newRow("no names") << QStringList() << std::vector<quint32>() << bytes({1});
    QTest::newRow("one name, no count")
        << QStringList{"AB"} << std::vector<quint32>{0} << bytes({1, 2, 'A', 'B', 0, 0, 0, 0});
    QTest::newRow("two names, counts of every byte")
        << QStringList{"A", "BC"} << std::vector<quint32>{0x01020304, 300}
        << bytes({1, 1, 'A', 4, 3, 2, 1, 2, 'B', 'C', 44, 1, 0, 0});
    QTest::newRow("a name in UTF-8")
        << QStringList{QStringLiteral("Č")} << std::vector<quint32>{7}
        << bytes({1, 2, 0xc4, 0x8c, 7, 0, 0, 0});
}

void TstFbClient::eventBlock()
{
    QFETCH(QStringList, names);
    QFETCH(std::vector<quint32>, counts);
    QFETCH(QByteArray, block);
    const fb::EventBlock events(names);
    QCOMPARE(events.withCounts(counts), block);
    QCOMPARE(events.counts(block).value_or(std::vector<quint32>{99}), counts);
    QCOMPARE(events.counts(events.initial()).value_or(std::vector<quint32>{99}),
             std::vector<quint32>(counts.size(), 0));
}

void TstFbClient::eventBlockRefusesAnotherShape()
{
    const fb::EventBlock events({QStringLiteral("AB")});
    QVERIFY(!events.counts(QByteArray()));
    QVERIFY(!events.counts(bytes({1, 2, 'A', 'B', 0, 0, 0})));         // a byte short
    QVERIFY(!events.counts(bytes({1, 2, 'A', 'C', 0, 0, 0, 0})));      // another name
    QVERIFY(!events.counts(bytes({2, 2, 'A', 'B', 0, 0, 0, 0})));      // another version
    QVERIFY_THROWS_EXCEPTION(ZvError, fb::EventBlock({QString(256, u'A')}));
    QVERIFY_THROWS_EXCEPTION(ZvError, fb::EventBlock({QString()}));
}

// Every operation is bounded by the one watchdog thread: none starts a
// thread of its own.
void TstFbClient::operationsStartNoThread()
{
    Connection &database = m_connection->database();
    fbtest::valueOf(database, QStringLiteral("select 1 from rdb$database"));
    const int between = threadsOfThisProcess();
    int during = 0;
    inTransaction(database, [&](fb::Transaction &) { during = threadsOfThisProcess(); });
    QCOMPARE(during, between);
}

// While a pause holds a watch back, nothing is cancelled: a statement that
// waits for a held row fails by its own lock wait, not by the bound that
// passed meanwhile. Once the pause ends, the watch acts.
void TstFbClient::pausedWatchCancelsNothing()
{
    fbtest::ScopedConnection own, other;
    own.open(m_path);
    other.open(m_path);
    fb::Transaction hold(other.attachment(), kShortTransaction);
    fbtest::exec(hold, QStringLiteral("update poslednji set id = id + 1"));

    fb::Watchdog &dog = fb::Watchdog::instance();
    fb::Watchdog::Watch watch = dog.watch(own.attachment().handle(), 100ms);
    fb::Cause cause = fb::Cause::Other;
    {
        const fb::Watchdog::Pause pause = dog.pause(own.attachment().handle());
        try {
            fb::Transaction waits(own.attachment(),
                                  {fb::TransactionOptions::Isolation::ReadCommitted, false, 1s});
            fbtest::exec(waits, QStringLiteral("update poslednji set id = id + 1"));
        } catch (const fb::Error &e) {
            cause = e.cause();
        }
    }
    QCOMPARE(cause, fb::Cause::UpdateConflict);
    try {
        fb::Transaction waits(own.attachment(),
                              {fb::TransactionOptions::Isolation::ReadCommitted, false, 10s});
        fbtest::exec(waits, QStringLiteral("update poslednji set id = id + 1"));
    } catch (const fb::Error &e) {
        cause = e.cause();
    }
    QCOMPARE(cause, fb::Cause::Cancelled);
    QVERIFY(watch.stop());
    hold.rollback();
}

QTEST_GUILESS_MAIN(TstFbClient)
#include "tst_fb_client.moc"
