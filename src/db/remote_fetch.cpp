#include "db/remote_fetch.h"

#include "db/connection.h"

namespace {

void insertAnswer(fb::Transaction &transaction, const QDateTime &now)
{
    const qint32 eventId =
        fb::nextNumber(transaction, QStringLiteral("select max(eventid) from event"));
    fb::Statement insert(transaction,
                         QStringLiteral("insert into event (eventid, eventname, vreme, napomena)\n"
                                        "values (?, ?, ?, ?)"));
    insert.bindAll({eventId, fetchedEventName, now, answerRemark});
    insert.execute(transaction);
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

void answerFetch(Connection &database, const QDateTime &now, std::chrono::milliseconds bound)
{
    for (int attempt = 1;; ++attempt) {
        try {
            inTransaction(database, [&](fb::Transaction &t) { insertAnswer(t, now); }, bound);
            return;
        } catch (const fb::Error &e) {
            // Another collector wrote the same eventid first: a fresh
            // maximum gives a free one, unlike any other failure.
            if (!fb::isRace(e.cause()) || attempt == answerAttempts)
                throw;
        }
    }
}
