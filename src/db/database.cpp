#include "db/database.h"

#include "core/error.h"
#include "db/connect.h"
#include "db/nondb.h"

#include <QSqlDriver>

Database::Database(Registry &registry, Prompts &prompts, const QString &name, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
    , m_prompts(prompts)
    , m_name(name)
    , m_db(QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name))
{
    if (m_db.isValid())
        connect(m_db.driver(), &QSqlDriver::notification, this,
                [this](const QString &event) { Q_EMIT eventPosted(event); });
}

Database::~Database()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void Database::requireDriver() const
{
    if (!m_db.isValid())
        throw ZvError(Text::DriverMissing);
}

void Database::open(const QString &path)
{
    close();
    m_path = path;
    // The driver always speaks SQL dialect 3 and never shows a login dialog.
    m_db.setDatabaseName(path);
    m_db.setHostName(QString());
    m_db.setPort(-1);
    m_db.setUserName(QStringLiteral("SYSDBA"));
    m_db.setPassword(GetSysPass(m_registry, m_prompts));
    openAgain();
}

void Database::openAgain()
{
    m_db.close();
    openWithinBound(m_db);
    try {
        registerEvents();
    } catch (...) {
        m_db.close();
        throw;
    }
}

bool Database::reopen()
{
    try {
        openAgain();
        return true;
    } catch (const ZvError &) {
        return false;
    }
}

bool Database::reopenIfLost()
{
    if (m_db.isOpen() && stillConnected(m_db))
        return false;
    if (m_path.isEmpty())
        throw ZvError(Text::DatabaseClosed);
    openAgain();
    return true;
}

void Database::close()
{
    if (m_db.isOpen())
        m_db.close();
}

void Database::closeOn(const QString &path)
{
    close();
    m_path = path;
    m_db.setDatabaseName(path);
}

bool Database::isOpen() const
{
    return m_db.isOpen();
}

void Database::setEventNames(const QStringList &names)
{
    if (m_db.isOpen()) {
        for (const QString &name : m_db.driver()->subscribedToNotifications())
            m_db.driver()->unsubscribeFromNotification(name);
    }
    m_eventNames = names;
    registerEvents();
}

void Database::registerEvents()
{
    if (!m_db.isOpen() || m_eventNames.isEmpty())
        return;
    QSqlDriver *driver = m_db.driver();
    for (const QString &name : m_eventNames) {
        if (!driver->subscribeToNotification(name))
            throw sqlError(driver->lastError(), Text::EventNotRegistered, {name});
    }
}
