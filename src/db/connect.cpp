#include "db/connect.h"

#include "db/nondb.h"

QSqlDatabase addFirebirdConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    if (!db.isValid())
        throw ZvError(QStringLiteral("Nije instaliran Firebird drajver (QIBASE)!"));
    return db;
}

void ConnectDatabase(QSqlDatabase &db, const QString &path, Registry &registry, Prompts &prompts)
{
    if (db.isOpen())
        db.close();
    // The driver always speaks SQL dialect 3 and never shows a login dialog.
    db.setDatabaseName(path);
    db.setHostName(QString());
    db.setPort(-1);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(GetSysPass(registry, prompts));
    if (!db.open())
        throw sqlError(db.lastError());
}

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

void abandonTransaction(QSqlDatabase &db, DatabaseWatchdog &watchdog)
{
    // The rollback runs after the watch: a cancel landing in it would leave
    // the transaction open on the server with its locks.
    const bool cancelled = watchdog.stop();
    // On a cut connection the rollback fails, but it still lets the driver
    // forget the transaction.
    db.rollback();
    if (watchdog.cutConnection()) {
        // A new connection with the same path and login serves the next
        // operation; if it cannot be had, that operation says the database
        // is not open.
        db.close();
        db.open();
    }
    if (cancelled)
        throw ZvError(databaseNotRespondingText);
    throw;
}
