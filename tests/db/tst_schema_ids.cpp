#include "db/connect.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QSqlQuery>
#include <QtTest>

#include <latch>
#include <thread>

using fbtest::Where;

namespace {

void insertRow(QSqlDatabase &db, int id, int user)
{
    QSqlQuery q(db);
    q.prepare("insert into zv_log (ID, zapid, fkey, upd, pp) values (?, ?, 0, 0, 0)");
    q.addBindValue(id);
    q.addBindValue(user);
    if (!q.exec())
        throw sqlError(q.lastError());
}

void begin(QSqlDatabase &db)
{
    if (!db.transaction())
        throw sqlError(db.lastError());
}

} // namespace

// Two collectors writing to one database never store one ID twice: the one
// that loses the race gets an error and takes a new ID.
class TestSchemaIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loserFailsAndRetries_data() { fbtest::addWhereColumn(); }
    void loserFailsAndRetries()
    {
        QFETCH(Where, where);
        const QString path = fbtest::createTestDatabase(where, QStringLiteral("race"));
        {
            fbtest::ScopedConnection a(QStringLiteral("a")), b(QStringLiteral("b"));
            a.open(path);
            b.open(path);

            begin(a.db());
            begin(b.db());
            QCOMPARE(NextId(a.db(), logIdCounter), 1);
            QCOMPARE(NextId(b.db(), logIdCounter), 1);
            insertRow(a.db(), 1, 100);
            QVERIFY(a.db().commit());
            QVERIFY_THROWS_EXCEPTION(ZvError, insertRow(b.db(), 1, 200));
            b.db().rollback();

            const int retried = inTransaction(b.database(), [&] {
                const int id = NextId(b.db(), logIdCounter);
                insertRow(b.db(), id, 200);
                return id;
            });
            QCOMPARE(retried, 2);
        }
        QCOMPARE(fbtest::isqlValues(path, "select ID, zapid from zv_log order by ID;"),
                 QStringList({"1", "100", "2", "200"}));
        QCOMPARE(fbtest::isqlValues(path, "select id from poslednji;"), QStringList{"2"});
    }

    // Two writers on threads of their own that retry after any failure:
    // however often they collide, the schema stores every row once under
    // its own ID. (The transfer's own retry is tested with the transfer.)
    void concurrentWriters_data() { fbtest::addWhereColumn(); }
    void concurrentWriters()
    {
        QFETCH(Where, where);
        constexpr int kRowsEach = 30;
        constexpr int kAttemptsPerRow = 200;
        const QString path = fbtest::createTestDatabase(where, QStringLiteral("writers"));

        std::latch start(2);
        QString failures[2];
        int conflicts[2] = {0, 0};
        const auto writer = [&](int w) {
            try {
                fbtest::ScopedConnection connection(QStringLiteral("writer%1").arg(w));
                connection.open(path);
                QSqlDatabase &db = connection.db();
                start.arrive_and_wait();
                for (int row = 0; row < kRowsEach; ++row) {
                    for (int attempt = 1;; ++attempt) {
                        try {
                            inTransaction(connection.database(), [&] {
                                insertRow(db, NextId(db, logIdCounter), w * 1000 + row);
                            });
                            break;
                        } catch (const ZvError &) {
                            ++conflicts[w];
                            if (attempt == kAttemptsPerRow)
                                throw;
                        }
                    }
                }
            } catch (const std::exception &e) {
                failures[w] = errorText(e);
            }
        };
        std::thread first(writer, 0), second(writer, 1);
        first.join();
        second.join();

        QVERIFY2(failures[0].isEmpty(), qPrintable(failures[0]));
        QVERIFY2(failures[1].isEmpty(), qPrintable(failures[1]));
        qInfo("conflicts retried: %d and %d", conflicts[0], conflicts[1]);
        const QString total = QString::number(2 * kRowsEach);
        QCOMPARE(fbtest::isqlValues(path, "select count(*), count(distinct ID), count(distinct zapid), "
                                          "max(ID) from zv_log;"),
                 QStringList({total, total, total, total}));
        QCOMPARE(fbtest::isqlValues(path, "select id from poslednji;"), QStringList{total});
    }
};

QTEST_GUILESS_MAIN(TestSchemaIds)
#include "tst_schema_ids.moc"
