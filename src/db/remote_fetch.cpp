#include "db/remote_fetch.h"

#include "db/connect.h"
#include "db/database.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// Another collector wrote the same eventid first: a fresh maximum gives a
// free one, unlike any other failure.
class EventIdTaken : public ZvError
{
public:
    using ZvError::ZvError;
};

bool isEventIdTaken(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("-803")      // primary key already holds the value
           || code == QLatin1String("-913");  // the other insert is still uncommitted
}

[[noreturn]] void fail(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    if (isEventIdTaken(error))
        throw EventIdTaken(ErrorKind::Database, sqlError(error).text());
    throw sqlError(error);
}

qint32 nextEventId(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("select max(eventid) from event")))
        throw sqlError(query.lastError());
    if (!query.next()) {
        if (query.lastError().isValid())
            throw sqlError(query.lastError());
        return 1;
    }
    return query.isNull(0) ? 1 : query.value(0).toInt() + 1;
}

void insertAnswer(QSqlDatabase &db, qint32 eventId, const QDateTime &now)
{
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("insert into event (eventid, eventname, vreme, napomena)\n"
                                      "values (?, ?, ?, ?)")))
        fail(query);
    query.addBindValue(eventId);
    query.addBindValue(fetchedEventName);
    query.addBindValue(now);
    query.addBindValue(answerRemark);
    if (!query.exec())
        fail(query);
}

} // namespace

QStringList eventNamesOf(const QString &setting)
{
    QStringList names;
    for (const QString &part : setting.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

void answerFetch(Database &database, const QDateTime &now, std::chrono::milliseconds bound)
{
    QSqlDatabase &db = database.connection();
    for (int attempt = 1;; ++attempt) {
        try {
            inTransaction(database, [&] { insertAnswer(db, nextEventId(db), now); }, bound);
            return;
        } catch (const EventIdTaken &) {
            if (attempt == answerAttempts)
                throw;
        }
    }
}
