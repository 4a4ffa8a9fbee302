#pragma once

#include "core/error.h"
#include "db/database.h"
#include "db/db_watchdog.h"

#include <QSqlError>
#include <exception>
#include <type_traits>

// The failures of a short transaction that the driver gives no text for.
inline const QString databaseClosedText = QStringLiteral("Baza podataka nije otvorena!");
inline const QString transactionNotStartedText = QStringLiteral("Transakcija nije pokrenuta!");
inline const QString transactionNotCommittedText = QStringLiteral("Transakcija nije potvrdjena!");

// The driver's and the server's text of a failure, as one ZvError;
// `fallback` when neither gave any.
ZvError sqlError(const QSqlError &error, const QString &fallback = QString());

// Commits the transaction open on `db`; throws ZvError when that fails.
void commitTransaction(QSqlDatabase &db);

// After `failure` inside the transaction on `database`: ends the watch,
// rolls back, opens a connection the watchdog cut again, and throws
// `failure`, or databaseNotRespondingText when the watchdog cancelled the
// operation.
[[noreturn]] void abandonTransaction(Database &database, DatabaseWatchdog &watchdog,
                                     std::exception_ptr failure);

// Runs `work` in a short transaction of its own: committed when `work`
// returns, rolled back when it throws. Nothing stays open between
// operations, so a collector left running for days never holds back the
// server's garbage collection for the other workstations. A statement still
// running when `bound` has passed is cancelled, and the transaction fails
// with databaseNotRespondingText; if the cancel is not answered within
// `grace`, the connection is cut and opened again.
template <typename Work>
auto inTransaction(Database &database, Work &&work,
                   std::chrono::milliseconds bound = kDatabaseOperationBound,
                   std::chrono::milliseconds grace = kCancelGrace) -> decltype(work())
{
    QSqlDatabase &db = database.connection();
    if (!db.isOpen())
        throw ZvError(databaseClosedText);
    DatabaseWatchdog watchdog(db, bound, grace);
    if (!db.transaction())
        throw sqlError(db.lastError(), transactionNotStartedText);
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            commitTransaction(db);
        } else {
            auto result = work();
            commitTransaction(db);
            return result;
        }
    } catch (...) {
        abandonTransaction(database, watchdog, std::current_exception());
    }
}
