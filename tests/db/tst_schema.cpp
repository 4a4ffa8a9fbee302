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

    // A database another program made, without the transfer's indexes and
    // the descending one of event:
    // upgrade-db.sh gives it the indexes a fresh database has and keeps its
    // rows; a second run changes nothing.
    void upgradeAddsIndexesOnce()
    {
        const QString indexes = QStringLiteral(
            "select trim(i.rdb$index_name) || ' ' || coalesce(i.rdb$index_inactive, 0)"
            " || ' ' || coalesce(i.rdb$index_type, 0) || ' ' || trim(s.rdb$field_name)"
            " from rdb$indices i"
            " join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
            " where i.rdb$relation_name in ('ZV_LOG', 'EVENT')"
            " order by i.rdb$index_name, s.rdb$field_position;");
        const QString fresh = fbtest::createTestDatabase(Where::Server, QStringLiteral("fresh"));
        const QString db = fbtest::createTestDatabase(Where::Server, QStringLiteral("upgrade"));
        fbtest::isqlQuery(db, "drop index ix_zv_log_day_out; alter index ix_zv_log_day_in inactive;"
                              " drop index ix_event_id_desc;"
                              " insert into zv_log (ID, zapid, fkey, upd, pp) values (1, 5, 0, 0, 0);"
                              " commit;");
        QCOMPARE_NE(fbtest::isqlValues(db, indexes), fbtest::isqlValues(fresh, indexes));

        const auto upgrade = [&] {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ISC_PASSWORD"), fbtest::serverEnv().password);
            p.setProcessEnvironment(env);
            p.start(qEnvironmentVariable("ZV_SOURCE_DIR") + "/scripts/upgrade-db.sh", {db});
            return p.waitForFinished(30000) && p.exitCode() == 0;
        };
        QVERIFY(upgrade());
        QCOMPARE(fbtest::isqlValues(db, indexes), fbtest::isqlValues(fresh, indexes));
        QVERIFY(upgrade());
        QCOMPARE(fbtest::isqlValues(db, indexes), fbtest::isqlValues(fresh, indexes));
        QCOMPARE(fbtest::isqlValues(db, "select ID, zapid from zv_log;"), QStringList({"1", "5"}));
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
