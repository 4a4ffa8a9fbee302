#pragma once

#include "db/fb_client.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class Database;

// How often a listening program checks that its database connection still
// works. A server that restarted drops the connection and, with it, the
// registration of the events that ask for a collection; the event channel
// does not always say so.
inline constexpr std::chrono::milliseconds kConnectionCheckInterval = std::chrono::seconds(2);
// The pause before the first attempt to open a lost connection again; it
// doubles after each failed attempt, up to kLastReconnectPause.
inline constexpr std::chrono::milliseconds kFirstReconnectPause = std::chrono::seconds(1);
inline constexpr std::chrono::milliseconds kLastReconnectPause = std::chrono::seconds(10);
// A connection that stays lost is told again, with the last reason, at most
// this often.
inline constexpr std::chrono::milliseconds kStillLostInterval = std::chrono::minutes(1);

struct KeeperTiming
{
    std::chrono::milliseconds check = kConnectionCheckInterval;
    std::chrono::milliseconds firstPause = kFirstReconnectPause;
    std::chrono::milliseconds lastPause = kLastReconnectPause;
    std::chrono::milliseconds stillLost = kStillLostInterval;
};

// Keeps the program's database connection open and listening, for the
// window and the listening collector alike. It opens the connection at
// start; while it is open it checks it every `check`, and hears at once
// when the owner finds it lost (the event channel broke, an operation lost
// it). A lost connection is opened again after a pause that grows from
// `firstPause` to `lastPause`, with the login read anew for every attempt,
// so a corrected password takes effect without a restart.
//
// It says what changes, once: the loss with its reason, the same reason
// again at most every `stillLost` while it lasts, and the return. Events
// that were posted while the connection was away reached nobody, so once
// they are registered again after a loss it asks for one collection as if
// a request had come (catchUp()).
class ConnectionKeeper : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,        // not started, stopped, or no database set
        Opening,     // the first open is under way
        Open,        // open; the events are not confirmed yet
        Listening,   // open, and the events are registered
        Lost,        // away; the next attempt is due after a pause
    };
    Q_ENUM(State)

    // The login to open with, read anew at each attempt; nothing when no
    // database is set.
    using LoginSource = std::function<std::optional<fb::Login>()>;

    ConnectionKeeper(Database &database, LoginSource login, const KeeperTiming &timing = {},
                     QObject *parent = nullptr);

    // Opens the connection; openFailed() tells a failure, and the keeper
    // goes on trying.
    void start();
    // No more checks or attempts.
    void stop();
    State state() const { return m_state; }

Q_SIGNALS:
    // A status-log message, without the date and time.
    void logMessage(const QString &text);
    // The open at start failed; the program reports it its own way.
    void openFailed(const QString &reason);
    // The events are registered: after the start, and again after a loss.
    void listening();
    // The events are registered again after a loss: requests posted while
    // the connection was away were missed.
    void catchUp();
    void stateChanged(ConnectionKeeper::State state);

private:
    void setState(State state);
    void opened();
    void registered();
    void lostConnection(const QString &reason, bool announce);
    void attempt();
    void failedAttempt(const QString &reason);
    void check();

    Database &m_database;
    LoginSource m_login;
    KeeperTiming m_timing;
    State m_state = State::Idle;
    QTimer m_checks;
    QTimer m_retry;
    std::chrono::milliseconds m_pause{};
    // Since the loss, or its last report.
    QElapsedTimer m_sinceReport;
    bool m_checking = false;
    // The connection was listening before it was lost.
    bool m_wasListening = false;
    bool m_catchUp = false;
};
