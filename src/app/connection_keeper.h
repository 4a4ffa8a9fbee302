#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class Collector;
class Database;

// How often an idle program checks that its database connection still
// works. A server that restarted drops the connection and, with it, the
// registration of the events that ask for a collection; nothing else
// would notice until the next transfer.
inline constexpr std::chrono::milliseconds kConnectionCheckInterval = std::chrono::seconds(10);
// How long that check may take on a server that does not answer.
inline constexpr std::chrono::milliseconds kConnectionCheckBound = std::chrono::seconds(5);

// Said when a lost connection was opened again and events are heard again.
inline const QString listeningAgainText =
    QStringLiteral("Veza sa bazom podataka je ponovo uspostavljena.");

// Keeps the connection of `database` open while the program runs: every
// `interval`, between runs, a connection that does not answer (or that is
// closed though a path was opened before) is opened again, which registers
// its events again. Stops for good when the collector stops.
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
