#include "app/connection_keeper.h"

#include "app/collector.h"
#include "db/connect.h"
#include "db/database.h"

#include <QSqlQuery>

namespace {

bool answers(Database &database)
{
    if (!database.isOpen())
        return false;
    try {
        inTransaction(
            database,
            [&] {
                QSqlQuery query(database.connection());
                if (!query.exec(QStringLiteral("select 1 from rdb$database")))
                    throw sqlError(query.lastError());
            },
            kConnectionCheckBound);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace

ConnectionKeeper::ConnectionKeeper(Collector &collector, Database &database,
                                   std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_collector(collector)
    , m_database(database)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A run holds the connection for its transfer, which opens a lost
        // one by itself.
        if (!m_collector.isBusy())
            check();
    });
    connect(&m_collector, &Collector::stopped, &m_timer, &QTimer::stop);
    m_timer.start();
}

bool ConnectionKeeper::check()
{
    // Never opened (no database set) is not lost.
    if (m_database.path().isEmpty())
        return false;
    if (answers(m_database))
        return true;
    if (!m_database.reopen())
        return false;
    Q_EMIT logMessage(listeningAgainText);
    return true;
}
