#include "db/connection.h"
#include "support/firebird_fixture.h"

#include <QTest>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using fbtest::Where;

namespace {

constexpr auto kBound = 500ms;

const QString takeCounter = QStringLiteral("update poslednji set id = id + 1");

} // namespace

// inTransaction against a row another client holds, on both engines.
class TstWatchdog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldRowIsCancelledAtTheBound_data()
    {
        QTest::addColumn<Where>("where");
        // Client-side work before the statement that waits: a cancel that
        // finds nothing running must still reach that statement.
        QTest::addColumn<std::chrono::milliseconds>("busyFirst");
        // No grace for the cancel: the connection is cut at once and opened
        // again for the next transaction.
        QTest::addColumn<std::chrono::milliseconds>("grace");
        QTest::newRow("server, waits at once") << Where::Server << 0ms << kCancelGrace;
        QTest::newRow("server, busy past the bound") << Where::Server << 2 * kBound << kCancelGrace;
        QTest::newRow("server, connection cut") << Where::Server << 0ms << 0ms;
        QTest::newRow("embedded, waits at once") << Where::Embedded << 0ms << kCancelGrace;
        QTest::newRow("embedded, busy past the bound") << Where::Embedded << 2 * kBound << kCancelGrace;
    }

    void heldRowIsCancelledAtTheBound()
    {
        QFETCH(Where, where);
        QFETCH(std::chrono::milliseconds, busyFirst);
        QFETCH(std::chrono::milliseconds, grace);
        const QString path = fbtest::createTestDatabase(where, QStringLiteral("watchdog"));
        {
            fbtest::ScopedConnection own(QStringLiteral("own")), other(QStringLiteral("other"));
            own.open(path);
            other.open(path);
            auto hold = std::make_unique<fb::Transaction>(other.attachment(), kShortTransaction);
            fbtest::exec(*hold, takeCounter);

            QString failure;
            try {
                inTransaction(own.database(), [&](fb::Transaction &t) {
                    QTest::qSleep(int(busyFirst.count()));
                    fbtest::exec(t, takeCounter);
                }, kBound, grace);
            } catch (const ZvError &e) {
                failure = e.text();
            }
            QCOMPARE(failure, operatorText(Text::DatabaseNotResponding));

            // Nothing of the cancel is left over for the next transaction.
            hold->rollback();
            inTransaction(own.database(), [&](fb::Transaction &t) { fbtest::exec(t, takeCounter); },
                          kBound);
        }
        QCOMPARE(fbtest::isqlValues(path, "select id from poslednji;"), QStringList{"1"});
    }
};

QTEST_GUILESS_MAIN(TstWatchdog)
#include "tst_watchdog.moc"
