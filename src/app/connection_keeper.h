#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class Collector;
class Database;

// How often an idle listening program checks that its database connection
// still works. A server that restarted drops the connection and, with it,
// the registration of the events that ask for a collection; nothing else
// would notice until the next transfer.
inline constexpr std::chrono::milliseconds kConnectionCheckInterval = std::chrono::seconds(10);

// Keeps the connection of `database` open while the program runs: every
// `interval`, between runs, a connection that was lost is opened again
// (Database::reopenIfLost, within its bounds), which registers its events
// again. Stops for good when the collector stops.
class ConnectionKeeper : public QObject
{
    Q_OBJECT

public:
    ConnectionKeeper(Collector &collector, Database &database,
                     std::chrono::milliseconds interval = kConnectionCheckInterval,
                     QObject *parent = nullptr);

    // One check now; true when the connection works afterwards.
    bool check();

Q_SIGNALS:
    // A status-log message, without the date and time.
    void logMessage(const QString &text);

private:
    Collector &m_collector;
    Database &m_database;
    QTimer m_timer;
};
