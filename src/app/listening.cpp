#include "app/listening.h"

#include "app/collector.h"
#include "app/error_box.h"
#include "core/clock.h"
#include "db/connection.h"
#include "db/database.h"
#include "settings/settings_store.h"

ConnectionKeeper::LoginSource loginFromSettings(SettingsStore &settings, Registry &registry,
                                                Prompts &prompts)
{
    return [&settings, &registry, &prompts]() -> std::optional<fb::Login> {
        const QString path = settings.read(settings::databaseName);
        if (path.isEmpty())
            return std::nullopt;
        return storedLogin(path, registry, prompts);
    };
}

Listening::Listening(Collector &collector, Database &database, Prompts &prompts,
                     const Clock &clock, ConnectionKeeper::LoginSource login,
                     const QStringList &eventNames, const KeeperTiming &timing,
                     std::chrono::milliseconds answerBound, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_prompts(prompts)
    , m_eventNames(eventNames)
    , m_keeper(database, std::move(login), timing)
    , m_requests(collector, prompts,
                 [this, &clock, answerBound](std::function<void(const QString &)> done) {
                     m_database.answerFetch(
                         clock.now(), this,
                         [done = std::move(done)](const DatabaseReply &reply) {
                             done(reply.ok ? QString() : reply.reason);
                         },
                         answerBound);
                 })
{
    connect(&m_keeper, &ConnectionKeeper::logMessage, this, &Listening::logMessage);
    connect(&m_requests, &FetchRequests::logMessage, this, &Listening::logMessage);
    connect(&m_database, &Database::eventPosted, this, &Listening::request);
    // Whatever was posted while the connection was away is one request.
    connect(&m_keeper, &ConnectionKeeper::catchUp, this, [this] { request(QString()); });
}

void Listening::start()
{
    m_database.setEventNames(m_eventNames);
    m_keeper.start();
}

void Listening::stop()
{
    m_keeper.stop();
}

void Listening::request(const QString &eventName)
{
    guarded(m_prompts, [&] { m_requests.SIBfibEventAlerter1EventAlert(eventName); });
}
