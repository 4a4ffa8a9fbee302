#include "support/fetch_posts.h"

#include "support/firebird_fixture.h"

#include <QDeadlineTimer>
#include <QTest>

namespace fbtest {
namespace {

constexpr int kRetryPauseMs = 200;

// isql-fb ends a statement at ";", so the block needs another terminator.
const QString kPost = QStringLiteral(
    "set term ^ ;\n"
    "execute block as begin post_event 'ZV_LOG_FETCH'; end^\n"
    "set term ; ^\n"
    "commit;\n");

} // namespace

void postFetchRequest(const QString &database, int times)
{
    isqlQuery(database, kPost.repeated(times));
}

bool postWhenAccepted(const QString &database, std::chrono::milliseconds bound)
{
    QDeadlineTimer deadline(bound);
    for (;;) {
        try {
            postFetchRequest(database);
            return true;
        } catch (const std::exception &) {
            if (deadline.hasExpired())
                return false;
        }
        QTest::qWait(kRetryPauseMs);
    }
}

int acknowledgements(const QString &database)
{
    return isqlValues(database, QStringLiteral("select count(*) from event;")).value(0).toInt();
}

} // namespace fbtest

QStringList distinctArrivals(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("15.03.2007 08:%1:%2 - UserID: %3 / Normal - OK")
                     .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                     .arg(i % 60, 2, 10, QLatin1Char('0'))
                     .arg(1000 + i);
    return lines;
}
