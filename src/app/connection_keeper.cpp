#include "app/connection_keeper.h"

#include "core/error.h"
#include "core/texts.h"
#include "db/database.h"

ConnectionKeeper::ConnectionKeeper(Database &database, LoginSource login,
                                   const KeeperTiming &timing, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_login(std::move(login))
    , m_timing(timing)
{
    m_checks.setInterval(m_timing.check);
    connect(&m_checks, &QTimer::timeout, this, &ConnectionKeeper::check);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ConnectionKeeper::attempt);

    connect(&m_database, &Database::opened, this, &ConnectionKeeper::opened);
    connect(&m_database, &Database::listening, this, &ConnectionKeeper::registered);
    connect(&m_database, &Database::lost, this, [this](const QString &reason) {
        if (m_state == State::Open || m_state == State::Listening)
            lostConnection(reason, true);
    });
}

void ConnectionKeeper::setState(State state)
{
    if (std::exchange(m_state, state) != state)
        Q_EMIT stateChanged(state);
}

void ConnectionKeeper::start()
{
    const std::optional<fb::Login> login = m_login();
    if (!login)
        return;
    setState(State::Opening);
    m_database.open(*login, this, [this](const DatabaseReply &reply) {
        if (reply.ok || m_state != State::Opening)
            return;
        Q_EMIT openFailed(reply.reason);
        // The program has told this failure; the next report is due a
        // while later.
        lostConnection(reply.reason, false);
    });
}

void ConnectionKeeper::stop()
{
    m_checks.stop();
    m_retry.stop();
    setState(State::Idle);
}

void ConnectionKeeper::opened()
{
    if (m_state == State::Idle)
        return;
    if (m_state == State::Lost) {
        Q_EMIT logMessage(operatorText(Text::Reconnected));
        m_catchUp = m_wasListening;
    }
    m_retry.stop();
    setState(State::Open);
    m_checks.start();
    if (m_database.isListening())
        registered();
}

void ConnectionKeeper::registered()
{
    if (m_state != State::Open)
        return;
    setState(State::Listening);
    m_wasListening = true;
    Q_EMIT listening();
    if (std::exchange(m_catchUp, false))
        Q_EMIT catchUp();
}

void ConnectionKeeper::lostConnection(const QString &reason, bool announce)
{
    m_checks.stop();
    m_catchUp = false;
    if (announce)
        Q_EMIT logMessage(operatorText(Text::DatabaseLost, {reason}));
    m_sinceReport.start();
    m_pause = m_timing.firstPause;
    setState(State::Lost);
    m_retry.start(m_pause);
}

void ConnectionKeeper::attempt()
{
    if (m_state != State::Lost)
        return;
    std::optional<fb::Login> login;
    try {
        login = m_login();
    } catch (const std::exception &e) {
        failedAttempt(errorText(e));
        return;
    }
    // The database setting was emptied: nothing left to keep.
    if (!login) {
        stop();
        return;
    }
    m_database.reopen(*login, this, [this](const DatabaseReply &reply) {
        if (m_state != State::Lost)
            return;
        if (!reply.ok) {
            failedAttempt(reply.reason);
            return;
        }
        // Found open and answering: another request opened it meanwhile.
        opened();
    });
}

void ConnectionKeeper::failedAttempt(const QString &reason)
{
    if (m_sinceReport.hasExpired(m_timing.stillLost.count())) {
        Q_EMIT logMessage(operatorText(Text::DatabaseStillLost, {reason}));
        m_sinceReport.start();
    }
    m_pause = std::min(m_pause * 2, m_timing.lastPause);
    m_retry.start(m_pause);
}

void ConnectionKeeper::check()
{
    if (m_checking)
        return;
    m_checking = true;
    m_database.check(this, [this](const DatabaseReply &reply) {
        m_checking = false;
        // A connection that was open and no longer answers has been
        // reported lost by now; one closed meanwhile has not.
        if (!reply.ok && (m_state == State::Open || m_state == State::Listening))
            lostConnection(reply.reason, true);
    });
}
