#include "support/firebird_fixture.h"

#include <QtTest>

using fbtest::Where;

// What scripts/create-db.sh builds, checked with isql-fb as an outside client.
class TestSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void counterStartsAtZero_data() { fbtest::addWhereColumn(); }
    void counterStartsAtZero()
    {
        QFETCH(Where, where);
        const QString db = fbtest::createTestDatabase(where, QStringLiteral("schema"));
        QCOMPARE(fbtest::isqlValues(db, "select naziv, id from poslednji;"),
                 QStringList({"zv_logid", "0"}));
    }

    // The counter follows the highest ID written, never goes down, and the
    // primary key refuses a second row with one ID.
    void insertsRaiseCounter_data() { fbtest::addWhereColumn(); }
    void insertsRaiseCounter()
    {
        QFETCH(Where, where);
        const QString db = fbtest::createTestDatabase(where, QStringLiteral("counter"));
        fbtest::isqlQuery(db, "insert into zv_log (ID, zapid, fkey, upd, pp) values (5, 1, 0, 0, 0);"
                              "insert into zv_log (ID, zapid, fkey, upd, pp) values (3, 1, 0, 0, 0);"
                              "commit;");
        QCOMPARE(fbtest::isqlValues(db, "select id from poslednji where naziv = 'zv_logid';"),
                 QStringList({"5"}));
        QVERIFY_THROWS_EXCEPTION(
            fbtest::FixtureError,
            fbtest::isqlQuery(db, "insert into zv_log (ID, zapid, fkey, upd, pp) values (5, 2, 0, 0, 0);"));
        QCOMPARE(fbtest::isqlValues(db, "select count(*) from zv_log where ID = 5;"),
                 QStringList({"1"}));
    }

    void createRefusesExistingFile()
    {
        const QString db = fbtest::createTestDatabase(Where::Embedded, QStringLiteral("twice"));
        fbtest::isqlQuery(db, "insert into event (eventid, eventname) values (1, 'keep'); commit;");
        QProcess p;
        p.start(qEnvironmentVariable("ZV_SOURCE_DIR") + "/scripts/create-db.sh", {db});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE_NE(p.exitCode(), 0);
        QCOMPARE(fbtest::isqlValues(db, "select eventname from event;"), QStringList({"keep"}));
    }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
