#include "db/connection.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QtTest>

#include <latch>
#include <thread>

using fbtest::Where;

namespace {

void insertRow(fb::Transaction &transaction, int id, int user)
{
    fbtest::exec(transaction,
                 QStringLiteral("insert into zv_log (ID, zapid, fkey, upd, pp) values (?, ?, 0, 0, 0)"),
                 {id, user});
}

} // namespace

// Two collectors writing to one database never store one ID twice: the one
// that loses the race gets an error and takes a new ID.
class TestSchemaIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The counter's stored value plus one; 1 without a value.
    void nextId_data()
    {
        QTest::addColumn<QString>("counter");   // statements run before
        QTest::addColumn<int>("next");
        QTest::newRow("no row") << "delete from poslednji;" << 1;
        QTest::newRow("null") << "update poslednji set id = null;" << 1;
        QTest::newRow("a value") << "update poslednji set id = 41;" << 42;
    }
    void nextId()
    {
        QFETCH(QString, counter);
        QFETCH(int, next);
        const QString path = fbtest::createTestDatabase(Where::Server, QStringLiteral("nextid"));
        fbtest::isqlQuery(path, counter + QStringLiteral(" commit;"));
        fbtest::ScopedConnection connection;
        connection.open(path);
        QCOMPARE(inTransaction(connection.database(), [](fb::Transaction &t) {
                     return fbtest::NextId(t, logIdCounter);
                 }),
                 next);
    }

    void loserFailsAndRetries_data() { fbtest::addWhereColumn(); }
    void loserFailsAndRetries()
    {
        QFETCH(Where, where);
        const QString path = fbtest::createTestDatabase(where, QStringLiteral("race"));
        {
            fbtest::ScopedConnection a(QStringLiteral("a")), b(QStringLiteral("b"));
            a.open(path);
            b.open(path);

            fb::Transaction ta(a.attachment(), kShortTransaction);
            fb::Transaction tb(b.attachment(), kShortTransaction);
            QCOMPARE(fbtest::NextId(ta, logIdCounter), 1);
            QCOMPARE(fbtest::NextId(tb, logIdCounter), 1);
            insertRow(ta, 1, 100);
            ta.commit();
            QVERIFY_THROWS_EXCEPTION(ZvError, insertRow(tb, 1, 200));
            tb.rollback();

            const int retried = inTransaction(b.database(), [&](fb::Transaction &t) {
                const int id = fbtest::NextId(t, logIdCounter);
                insertRow(t, id, 200);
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
                start.arrive_and_wait();
                for (int row = 0; row < kRowsEach; ++row) {
                    for (int attempt = 1;; ++attempt) {
                        try {
                            inTransaction(connection.database(), [&](fb::Transaction &t) {
                                insertRow(t, fbtest::NextId(t, logIdCounter), w * 1000 + row);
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
