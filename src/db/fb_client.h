#pragma once

#include "core/error.h"

#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <vector>

#include <ibase.h>

class QSqlDatabase;

// The Firebird client library itself, on a connection that the Qt driver
// opened: what the driver does not offer. Its transactions take no
// parameters, so they wait on a locked row without end, and its errors keep
// only the SQL code, which is the same for a lock conflict and many other
// failures. Here each transaction says how long it waits for a lock, and
// each failure keeps the engine's own codes.
namespace fb {

// What a failure of the engine means to the caller, read from its codes.
enum class Cause {
    Other,
    LockConflict,    // another client holds the row: the lock wait ran out
    UpdateConflict,  // another client changed the row: committed first, or still holding it
    DuplicateKey,    // a primary or unique key already holds the value
    Cancelled,       // the operation was cancelled (the watchdog's bound)
    ConnectionLost,  // the network or the server went away
};

class Error : public ZvError
{
public:
    Error(const QString &text, Cause cause, qint64 otherTransaction = 0)
        : ZvError(ErrorKind::Database, text), m_cause(cause), m_otherTransaction(otherTransaction)
    {
    }
    Cause cause() const { return m_cause; }
    // The other client's transaction of an update conflict, 0 when unknown.
    qint64 otherTransaction() const { return m_otherTransaction; }

private:
    Cause m_cause;
    qint64 m_otherTransaction;
};

// The cause of a failed status vector, from the codes it carries.
Cause causeOf(const ISC_STATUS *status);

// The engine's text of a failed status vector, its lines joined by blanks.
QString textOf(const ISC_STATUS *status);

// The client library's handle of an open connection of the Qt driver.
isc_db_handle handleOf(const QSqlDatabase &db);

// A transaction of its own on `db`: read committed, so it sees what other
// clients committed before each statement. It waits at most `lockWait` for
// a row another client holds; zero means it does not wait at all. Rolled
// back when it ends without commit().
class Transaction
{
public:
    Transaction(isc_db_handle db, std::chrono::seconds lockWait);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    isc_tr_handle *handle() { return &m_handle; }

private:
    isc_tr_handle m_handle = 0;
};

// One prepared statement. Parameters are bound by position (from 0) with
// their declared types: integers, QDate, QTime, texts; a null QVariant
// binds NULL.
class Statement
{
public:
    Statement(isc_db_handle db, Transaction &transaction, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QVariant &value);
    // Runs the statement with the values bound; a select's rows then come
    // through next(), as do the values a statement returns.
    void execute(Transaction &transaction);
    bool next();
    // A column of the current row: an integer, a QTime, a QDate or a
    // trimmed text; a null QVariant for NULL.
    QVariant value(int column) const;
    // The plan the engine chose, as isql shows it.
    QString plan() const;

private:
    struct Area;

    isc_db_handle m_db;
    isc_stmt_handle m_handle = 0;
    std::unique_ptr<Area> m_in;
    std::unique_ptr<Area> m_out;
    bool m_select = false;
    bool m_open = false;      // a select's cursor
    bool m_pending = false;   // the one row of a statement that returns values
};

// Whether transaction `number` is still active on the server of `db`: an
// update conflict with an active transaction means a row is held, one with
// a transaction that has ended means a change was committed first.
bool transactionActive(isc_db_handle db, qint64 number);

// The server's own version text on `db` ("LI-V3.0.11.33703 Firebird 3.0");
// empty when the server does not say (servers older than Firebird 1.5).
QString serverVersion(isc_db_handle db);

} // namespace fb
