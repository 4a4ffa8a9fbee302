// The answer to a fetch request: the row in `event`, written against the
// test server and read back by an independent client.

#include "core/error.h"
#include "db/connection.h"
#include "db/remote_fetch.h"
#include "support/error_of.h"
#include "support/firebird_fixture.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <thread>

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));

// Long enough for the server to deliver an event, and for one that is not
// coming to stay away.
constexpr int kEventWaitMs = 5000;
constexpr int kQuietMs = 1000;

// Posts the events `names` in one transaction, as another workstation does.
void post(const QString &path, const QStringList &names)
{
    QString block;
    for (const QString &name : names)
        block += QStringLiteral("post_event '%1'; ").arg(name);
    fbtest::isqlQuery(path, QStringLiteral("set term ^ ;\nexecute block as begin %1end^\n"
                                           "set term ; ^\ncommit;\n")
                                .arg(block));
}

} // namespace

class TestRemoteFetch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eventNames_data();
    void eventNames();
    void answer_data();
    void answer();
    void missingTable();
    void twoCollectorsAtOnce();
    void listening();
};

void TestRemoteFetch::eventNames_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("one") << "ZV_LOG_FETCH" << QStringList{"ZV_LOG_FETCH"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blanks and empty names")
        << " A , B,, ,C " << QStringList{"A", "B", "C"};
    QTest::newRow("a repeat listens once") << "A,B,A" << QStringList{"A", "B"};
    QTest::newRow("case is kept") << "a,A" << QStringList{"a", "A"};
}

void TestRemoteFetch::eventNames()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, names);
    QCOMPARE(eventNamesOf(setting), names);
}

void TestRemoteFetch::answer_data()
{
    QTest::addColumn<QString>("before");   // statements run first
    QTest::addColumn<QString>("eventId");

    QTest::newRow("empty table") << QString() << "1";
    QTest::newRow("after the largest, not the last")
        << "insert into event (eventid) values (7);"
           "insert into event (eventid) values (3);"
        << "8";
}

void TestRemoteFetch::answer()
{
    QFETCH(QString, before);
    QFETCH(QString, eventId);

    const QString path =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("answer"));
    if (!before.isEmpty())
        fbtest::isqlQuery(path, before + QStringLiteral("commit;"));
    fbtest::ScopedConnection connection(QStringLiteral("answer"));
    connection.open(path);

    answerFetch(connection.database(), kNow);

    // Another client sees it while this connection is still open: nothing
    // waits for a later commit.
    QCOMPARE(fbtest::isqlValues(path, QStringLiteral(
                 "select eventid, eventname, vreme, napomena from event "
                 "where eventid = (select max(eventid) from event);")),
             (QStringList{eventId, "ZV_LOG_FECHED", "2024-03-05 14:07:09.0000", "SYSDBA"}));
}

void TestRemoteFetch::missingTable()
{
    const QString path =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("answer-no-table"));
    fbtest::isqlQuery(path, QStringLiteral("drop table event; commit;"));
    fbtest::ScopedConnection connection(QStringLiteral("answer"));
    connection.open(path);

    const QString error = errorOf([&] { answerFetch(connection.database(), kNow); });
    QVERIFY2(error.contains(QStringLiteral("EVENT")), qPrintable(error));
    // The failure left no transaction open: once the table is back, the
    // next answer goes through on the same connection.
    fbtest::isqlQuery(path, QStringLiteral(
        "create table event (eventid integer not null primary key, eventname varchar(64),"
        " vreme timestamp, napomena varchar(255)); commit;"));
    QCOMPARE(errorOf([&] { answerFetch(connection.database(), kNow); }), QString());
    QCOMPARE(fbtest::isqlValues(path, QStringLiteral("select eventid from event;")),
             QStringList{"1"});
}

// Another collector inserts the next eventid first and commits only while
// this one waits on it: this one must take the one after, not fail.
void TestRemoteFetch::twoCollectorsAtOnce()
{
    const QString path =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("answer-two"));
    QSemaphore inserted;
    QString otherError;
    std::thread other([&] {
        fbtest::ScopedConnection connection(QStringLiteral("other"));
        try {
            connection.open(path);
            fb::Transaction transaction(connection.attachment(), kShortTransaction);
            fbtest::exec(transaction, QStringLiteral(
                "insert into event (eventid, eventname) values (1, 'other')"));
            inserted.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            transaction.commit();
        } catch (const std::exception &e) {
            otherError = QString::fromUtf8(e.what());
            inserted.release();
        }
    });
    inserted.acquire();

    fbtest::ScopedConnection connection(QStringLiteral("answer"));
    connection.open(path);
    QString error;
    try {
        answerFetch(connection.database(), kNow);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    other.join();

    QCOMPARE(otherError, QString());
    QCOMPARE(error, QString());
    QCOMPARE(fbtest::isqlValues(path, QStringLiteral(
                 "select eventid, eventname from event order by eventid;")),
             (QStringList{"1", "other", "2", "ZV_LOG_FECHED"}));
}

// The connection's owner listens on whatever it opens: at start-up, on the
// settings dialog's new path and after a reconnect.
void TestRemoteFetch::listening()
{
    const QString first =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("listen-first"));
    const QString second =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("listen-second"));
    fbtest::ScopedConnection connection(QStringLiteral("listen"));
    Connection &database = connection.database();
    database.setEventNames({QStringLiteral("ZV_LOG_FETCH"), QStringLiteral("OTHER")});
    QSignalSpy posted(&database, &Connection::eventPosted);

    connection.open(first);
    // Registering reports the counts so far, which is no request.
    QVERIFY(!posted.wait(kQuietMs));
    post(first, {QStringLiteral("ZV_LOG_FETCH")});
    QVERIFY(posted.wait(kEventWaitMs));
    QCOMPARE(posted.takeFirst().first().toString(), QStringLiteral("ZV_LOG_FETCH"));

    // Two names in one notification are two requests; a name not listed is none.
    post(first, {QStringLiteral("ZV_LOG_FETCH"), QStringLiteral("OTHER"), QStringLiteral("NOT_LISTED")});
    QVERIFY(posted.wait(kEventWaitMs));
    if (posted.size() < 2)
        QVERIFY(posted.wait(kEventWaitMs));
    QCOMPARE(posted.size(), 2);
    posted.clear();

    // The settings dialog's test moves the connection: the new database is
    // heard, the old one no more.
    connection.open(second);
    post(first, {QStringLiteral("ZV_LOG_FETCH")});
    QVERIFY(!posted.wait(kQuietMs));
    post(second, {QStringLiteral("ZV_LOG_FETCH")});
    QVERIFY(posted.wait(kEventWaitMs));
    posted.clear();

    // Opened again as after a lost connection, it listens again.
    database.close();
    QVERIFY(database.reopenIfLost());
    post(second, {QStringLiteral("ZV_LOG_FETCH")});
    QVERIFY(posted.wait(kEventWaitMs));
    QCOMPARE(posted.size(), 1);
}

QTEST_GUILESS_MAIN(TestRemoteFetch)
#include "tst_remote_fetch.moc"
