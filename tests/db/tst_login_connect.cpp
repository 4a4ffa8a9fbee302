/*
 * Tests opening the database from a stored login, over the server and through the embedded engine,
 * plus the engine-version check, moving an open connection to another path, and the rule that
 * every operation ends its transaction. Each case creates its own database file through the
 * fixture, builds a login registry holding the chosen password, and opens through storedLogin and
 * Connection. Results are confirmed through the open connection or through an isql client that
 * runs independently, so they show what the database really holds.
 */
#include "db/connect.h"
#include "db/connection.h"
#include "settings/memory_registry.h"
#include "support/fake_prompts.h"
#include "support/firebird_fixture.h"

#include <QtTest>

using fbtest::Where;

namespace {

// Runs a one-value query and returns it as text, so checks can compare strings.
QString selectOne(Connection &database, const QString &sql)
{
    return fbtest::valueOf(database, sql).toString();
}

} // namespace

// Opening the database against the private server and against a file opened by
// the embedded engine.
class TestLoginConnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connect_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<bool>("opens");

        QTest::newRow("server") << Where::Server << true << true << true;
        QTest::newRow("server, wrong password") << Where::Server << false << true << false;
        QTest::newRow("server, missing file") << Where::Server << true << false << false;
        QTest::newRow("embedded") << Where::Embedded << true << true << true;
        // The embedded engine checks no password.
        QTest::newRow("embedded, wrong password") << Where::Embedded << false << true << true;
        QTest::newRow("embedded, missing file") << Where::Embedded << true << false << false;
    }
    void connect()
    {
        QFETCH(Where, where);
        QFETCH(bool, rightPassword);
        QFETCH(bool, fileExists);
        QFETCH(bool, opens);
        const QString serverPassword = fbtest::serverEnv().password;
        // Any password other than the server's will do for the failing rows.
        const QString password = rightPassword ? serverPassword : QStringLiteral("wrong1");
        QString path = fbtest::createTestDatabase(where, QStringLiteral("connect"));
        // The file is still created, but the path is changed to point at a name that does not
        // exist.
        if (!fileExists)
            path.replace(QStringLiteral(".fdb"), QStringLiteral("-missing.fdb"));
        MemoryRegistry registry = fbtest::loginRegistry(password);
        FakePrompts prompts;
        Connection database;

        try {
            database.open(storedLogin(path, registry, prompts));
            // Reaching this line when the row expects failure fails the test with the message
            // "opened".
            QVERIFY2(opens, "opened");
            QVERIFY(database.isOpen());
            QCOMPARE(selectOne(database, "select current_user from rdb$database"),
                     QString("SYSDBA"));
            // A freshly created database is expected to hold the zv_logid row with id 0.
            QCOMPARE(selectOne(database, "select id from poslednji where naziv = 'zv_logid'"),
                     QString("0"));
        } catch (const ZvError &e) {
            QVERIFY2(!opens, qPrintable(e.text()));
            QVERIFY(!database.isOpen());
            QVERIFY(!e.text().isEmpty());
            // A failed open must explain itself without showing either the tried password or the
            // server's.
            QVERIFY2(!e.text().contains(password) && !e.text().contains(serverPassword),
                     "the error text shows the password");
        }
        // A stored login must never lead to a prompt, whether or not the open succeeds.
        QVERIFY(prompts.shown().isEmpty());
    }

    // The server's version as it gives it: older engines are refused with
    // a text naming both versions, anything from the minimum on opens.
    void engineVersions_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("refusal");

        const QString older = QStringLiteral(
            "Server baze podataka je verzija %1, a potrebna je verzija Firebird 3.0 ili novija!");
        QTest::newRow("3.0") << "LI-V3.0.11.33703 Firebird 3.0" << QString();
        QTest::newRow("5.0 on Windows") << "WI-V5.0.1.1469 Firebird 5.0" << QString();
        QTest::newRow("2.5") << "LI-V2.5.9.27139 Firebird 2.5" << older.arg("2.5");
        QTest::newRow("1.5") << "WI-V1.5.6.5026 Firebird 1.5" << older.arg("1.5");
        QTest::newRow("no version given") << QString() << older.arg("nepoznata");
    }
    void engineVersions()
    {
        QFETCH(QString, server);
        QFETCH(QString, refusal);
        // A null optional maps to a null QString, matching the QString() rows that expect no
        // refusal.
        QCOMPARE(engineRefusal(server).value_or(QString()), refusal);
    }

    // A second open moves the open connection to the new path,
    // as the settings dialog's test does.
    void reconnectMoves()
    {
        const QString first = fbtest::createTestDatabase(Where::Server, QStringLiteral("first"));
        const QString second = fbtest::createTestDatabase(Where::Embedded, QStringLiteral("second"));
        // Only the second file gets id 42, so reading 42 proves the connection moved rather than
        // staying on the first.
        fbtest::isqlQuery(second, "update poslednji set id = 42; commit;");
        fbtest::ScopedConnection connection(QStringLiteral("reconnect"));

        connection.open(first);
        connection.open(second);
        QCOMPARE(selectOne(connection.database(), "select id from poslednji"), QString("42"));
    }

    // Every operation ends its transaction: a row written through one
    // connection is visible to an independent client while the connection
    // stays open, and a failed operation leaves nothing behind.
    void operationsCommitOrRollBack()
    {
        const QString path = fbtest::createTestDatabase(Where::Server, QStringLiteral("tx"));
        fbtest::ScopedConnection connection(QStringLiteral("tx"));
        connection.open(path);
        const auto insertEvent = [&](fb::Transaction &t, int id) {
            fbtest::exec(t, "insert into event (eventid, eventname) values (?, ?)",
                         {id, QStringLiteral("E%1").arg(id)});
        };
        inTransaction(connection.database(), [&](fb::Transaction &t) { insertEvent(t, 1); });
        QVERIFY_THROWS_EXCEPTION(ZvError, inTransaction(connection.database(), [&](fb::Transaction &t) {
                                     insertEvent(t, 2);
                                     // The duplicate key makes the whole operation throw, and the
                                     // insert of id 2 before it must be rolled back with it.
                                     insertEvent(t, 1);   // primary key
                                 }));
        // isql is a separate client, so it sees only committed rows: just 1, not 2.
        QCOMPARE(fbtest::isqlValues(path, "select eventid from event order by eventid;"),
                 QStringList{"1"});
        // Nothing is left open: a new transaction starts at once.
        inTransaction(connection.database(), [&](fb::Transaction &t) { insertEvent(t, 3); });
        // Counts open transactions of user attachments other than the isql client's own; zero
        // shows the still-open connection keeps none running between operations.
        QCOMPARE(fbtest::isqlValues(path, "select count(*) from mon$transactions t "
                                          "join mon$attachments a using (mon$attachment_id) "
                                          "where a.mon$system_flag = 0 "
                                          "and a.mon$attachment_id <> current_connection;"),
                 QStringList{"0"});
    }
};

QTEST_GUILESS_MAIN(TestLoginConnect)
#include "tst_login_connect.moc"
