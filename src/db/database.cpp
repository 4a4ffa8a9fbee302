#include "db/database.h"

#include "core/error.h"
#include "db/connect.h"
#include "db/fb_events.h"
#include "db/nondb.h"

Database::Database(Registry &registry, Prompts &prompts, QObject *parent)
    : QObject(parent), m_registry(registry), m_prompts(prompts)
{
}

Database::~Database()
{
    close();
}

void Database::open(const QString &path)
{
    close();
    m_login = {path, QStringLiteral("SYSDBA"), GetSysPass(m_registry, m_prompts)};
    attach();
}

void Database::attach()
{
    close();
    m_attachment = attachWithinBound(m_login);
    try {
        listen();
    } catch (...) {
        close();
        throw;
    }
}

bool Database::reopenIfLost()
{
    if (m_attachment.isOpen() && stillConnected(m_attachment))
        return false;
    if (m_login.path.isEmpty())
        throw ZvError(Text::DatabaseClosed);
    attach();
    return true;
}

void Database::close()
{
    // The listening ends before the connection it runs on.
    stopListening();
    m_attachment.detach();
}

void Database::closeOn(const QString &path)
{
    close();
    m_login.path = path;
}

void Database::setEventNames(const QStringList &names)
{
    stopListening();
    m_eventNames = names;
    listen();
}

void Database::listen()
{
    if (!m_attachment.isOpen() || m_eventNames.isEmpty())
        return;
    m_events = std::make_unique<fb::EventChannel>(m_attachment, m_eventNames);
    connect(m_events.get(), &fb::EventChannel::posted, this,
            [this](const QString &name, int) { Q_EMIT eventPosted(name); });
    connect(m_events.get(), &fb::EventChannel::listening, this, &Database::listening);
}

bool Database::isListening() const
{
    return m_events && m_events->isListening();
}

void Database::stopListening()
{
    m_events.reset();
}

void Database::dropIfLost(const fb::Watchdog::Watch &watch, const fb::Error *failure)
{
    if (watch.cutConnection() || (failure && failure->cause() == fb::Cause::ConnectionLost))
        close();
}

void abandonTransaction(Database &database, fb::Watchdog::Watch &watch,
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
