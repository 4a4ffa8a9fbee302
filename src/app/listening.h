#pragma once

#include "app/connection_keeper.h"
#include "app/fetch_requests.h"
#include "db/db_watchdog.h"

#include <QObject>
#include <QStringList>
#include <chrono>

class Clock;
class Collector;
class Database;
class Prompts;
class Registry;
class SettingsStore;

// The login of the database the settings name, read anew at every call;
// nothing while database_name is empty.
ConnectionKeeper::LoginSource loginFromSettings(SettingsStore &settings, Registry &registry,
                                                Prompts &prompts);

// How both programs hear the fetch requests of other workstations and
// answer them, wired the same way: the connection kept open and listening
// for `eventNames`, each posted event a request for the collector, and,
// after a loss, one request more for what may have been posted meanwhile.
// Each answer row is written through the database's owner, within
// `answerBound`.
class Listening : public QObject
{
    Q_OBJECT

public:
    Listening(Collector &collector, Database &database, Prompts &prompts, const Clock &clock,
              ConnectionKeeper::LoginSource login, const QStringList &eventNames,
              const KeeperTiming &timing = {},
              std::chrono::milliseconds answerBound = kDatabaseOperationBound,
              QObject *parent = nullptr);

    // Opens the database and listens.
    void start();
    // Stops keeping the connection; for a program that is ending.
    void stop();

    ConnectionKeeper &keeper() { return m_keeper; }
    const ConnectionKeeper &keeper() const { return m_keeper; }
    FetchRequests &requests() { return m_requests; }

Q_SIGNALS:
    // A status-log message of the keeper or the requests.
    void logMessage(const QString &text);

private:
    void request(const QString &eventName);

    Database &m_database;
    Prompts &m_prompts;
    QStringList m_eventNames;
    ConnectionKeeper m_keeper;
    FetchRequests m_requests;
};
