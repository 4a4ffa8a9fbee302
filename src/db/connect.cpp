#include "db/connect.h"

ZvError sqlError(const QSqlError &error, const QString &fallback)
{
    const QString text = error.text().trimmed();
    return ZvError(text.isEmpty() ? fallback : text);
}

void commitTransaction(QSqlDatabase &db)
{
    if (!db.commit())
        throw sqlError(db.lastError(), transactionNotCommittedText);
}

void abandonTransaction(Database &database, DatabaseWatchdog &watchdog,
                        std::exception_ptr failure)
{
    // The rollback runs after the watch: a cancel landing in it would leave
    // the transaction open on the server with its locks.
    const bool cancelled = watchdog.stop();
    // On a cut connection the rollback fails, but it still lets the driver
    // forget the transaction.
    database.connection().rollback();
    // A new connection with the same path and login serves the next
    // operation; if it cannot be had, that operation says the database is
    // not open.
    if (watchdog.cutConnection())
        database.reopen();
    if (cancelled)
        throw ZvError(databaseNotRespondingText);
    std::rethrow_exception(failure);
}
