#include "app/connection_keeper.h"

#include "app/collector.h"
#include "app/service_notify.h"
#include "core/error.h"
#include "core/texts.h"
#include "db/database.h"
#include "db/transfer.h"

ConnectionKeeper::ConnectionKeeper(Collector &collector, Database &database,
                                   std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_collector(collector)
    , m_database(database)
{
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A run's transfer opens a lost connection by itself.
        if (!m_collector.isBusy())
            check();
    });
    connect(&m_collector, &Collector::stopped, &m_timer, &QTimer::stop);
    m_timer.start();
}

bool ConnectionKeeper::check()
{
    // Never given a database is not lost.
    if (m_database.path().isEmpty())
        return false;
    try {
        if (m_database.reopenIfLost()) {
            Q_EMIT logMessage(operatorText(Text::Reconnected));
            notifyListening();
        }
        return true;
    } catch (const ZvError &) {
        notifyReconnecting();
        return false;
    }
}
