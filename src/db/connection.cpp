#include "db/connection.h"

#include "core/error.h"
#include "db/connect.h"
#include "db/fb_events.h"
#include "db/nondb.h"

fb::Login storedLogin(const QString &path, Registry &registry, Prompts &prompts)
{
    return {path, QStringLiteral("SYSDBA"), GetSysPass(registry, prompts)};
}

Connection::Connection(QObject *parent)
    : QObject(parent)
{
}

Connection::~Connection()
{
    close();
}

void Connection::open(const fb::Login &login)
{
    close();
    m_login = login;
    attach();
}

void Connection::attach()
{
    close();
    if (m_heldClosed)
        throw ZvError(Text::DatabaseClosed);
    m_attachment = attachWithinBound(m_login);
    try {
        listen();
    } catch (...) {
        close();
        throw;
    }
    Q_EMIT opened();
    if (m_eventNames.isEmpty())
        Q_EMIT listening();
}

bool Connection::reopenIfLost()
{
    if (m_attachment.isOpen() && check())
        return false;
    if (m_login.path.isEmpty())
        throw ZvError(Text::DatabaseClosed);
    attach();
    return true;
}

bool Connection::check()
{
    if (!m_attachment.isOpen())
        return false;
    QString reason;
    if (stillConnected(m_attachment, &reason))
        return true;
    drop(reason);
    return false;
}

void Connection::close()
{
    if (!m_attachment.isOpen()) {
        stopListening();
        return;
    }
    // Both steps wait for the server; one that does not answer is cut off,
    // which ends them at once.
    fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(
        m_attachment.handle(), kCloseBound, std::chrono::milliseconds::zero());
    // The listening ends before the connection it runs on.
    stopListening();
    m_attachment.detach();
}

void Connection::drop(const QString &reason)
{
    const bool wasOpen = m_attachment.isOpen();
    close();
    if (wasOpen)
        Q_EMIT lost(reason);
}

void Connection::setEventNames(const QStringList &names)
{
    stopListening();
    m_eventNames = names;
    listen();
}

void Connection::listen()
{
    if (!m_attachment.isOpen() || m_eventNames.isEmpty())
        return;
    m_events = std::make_unique<fb::EventChannel>(m_attachment, m_eventNames);
    fb::EventChannel *channel = m_events.get();
    const quint64 generation = ++m_channels;
    connect(channel, &fb::EventChannel::posted, this,
            [this](const QString &name, int) { Q_EMIT eventPosted(name); });
    connect(channel, &fb::EventChannel::listening, this, &Connection::listening);
    // Queued: the channel signals from inside its own handling, and the
    // drop ends it. A channel replaced meanwhile broke no connection.
    connect(
        channel, &fb::EventChannel::failed, this,
        [this, generation](const QString &reason) {
            if (m_events && m_channels == generation)
                drop(reason);
        },
        Qt::QueuedConnection);
}

bool Connection::isListening() const
{
    return m_events && m_events->isListening();
}

void Connection::stopListening()
{
    m_events.reset();
}

void Connection::dropIfLost(const fb::Watchdog::Watch &watch, const fb::Error *failure)
{
    if (watch.cutConnection())
        drop(operatorText(Text::DatabaseNotResponding));
    else if (failure && failure->cause() == fb::Cause::ConnectionLost)
        drop(failure->text());
}

void abandonTransaction(Connection &database, fb::Watchdog::Watch &watch,
                        std::exception_ptr failure)
{
    const bool cancelled = watch.stop();
    try {
        std::rethrow_exception(failure);
    } catch (const fb::Error &e) {
        database.dropIfLost(watch, &e);
    } catch (...) {
        database.dropIfLost(watch, nullptr);
    }
    if (cancelled)
        throw ZvError(Text::DatabaseNotResponding);
    std::rethrow_exception(failure);
}
