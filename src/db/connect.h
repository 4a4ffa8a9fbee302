#pragma once

#include "core/error.h"
#include "db/database.h"
#include "db/db_watchdog.h"

#include <QSqlError>
#include <exception>
#include <optional>
#include <type_traits>


// The driver's and the server's text of a failure, as one ZvError of the
// database; the text of `fallback` when neither gave any.
ZvError sqlError(const QSqlError &error, Text fallback = Text::DatabaseClosed,
                 const QStringList &args = {});

// How long opening a connection may take. The client library waits three
// minutes for a server that accepts the connection but does not answer
// (one that is frozen, or swapping), and the Qt driver gives it no option.
inline constexpr std::chrono::seconds kConnectBound = std::chrono::seconds(10);

// How long a check that an open connection still works may take.
inline constexpr std::chrono::milliseconds kPingBound = std::chrono::seconds(5);

// The oldest engine the transfer's statements run on.
inline constexpr int kMinimumEngineMajor = 3;
inline const QString minimumEngineText = QStringLiteral("Firebird 3.0");

// Opens `db` with the path, user and password it holds, within
// kConnectBound, and refuses a server older than kMinimumEngineMajor.
// Throws ZvError with the server's text, or engineRefusal's; `db` is closed
// then.
void openWithinBound(QSqlDatabase &db);

// Whether the open connection `db` still reaches its server, within
// kPingBound: false after a server restart, a network that dropped, or a
// connection the watchdog cut.
bool stillConnected(const QSqlDatabase &db);

// The operator's text refusing a server whose version text (as the server
// gives it, "LI-V2.5.9.27139 Firebird 2.5") is older than
// kMinimumEngineMajor; nothing for a server new enough.
std::optional<QString> engineRefusal(const QString &serverVersion);

// Commits the transaction open on `db`; throws ZvError when that fails.
void commitTransaction(QSqlDatabase &db);

// After `failure` inside the transaction on `database`: ends the watch,
// rolls back, closes a connection the watchdog cut, and throws
// `failure`, or Text::DatabaseNotResponding when the watchdog cancelled the
// operation.
[[noreturn]] void abandonTransaction(Database &database, DatabaseWatchdog &watchdog,
                                     std::exception_ptr failure);

// Runs `work` in a short transaction of its own: committed when `work`
// returns, rolled back when it throws. Nothing stays open between
// operations, so a collector left running for days never holds back the
// server's garbage collection for the other workstations. A connection that
// was lost is opened again first (Database::reopenIfLost). A statement still
// running when `bound` has passed is cancelled, and the transaction fails
// with Text::DatabaseNotResponding; if the cancel is not answered within
// `grace`, the connection is cut, and the next operation opens it again.
template <typename Work>
auto inTransaction(Database &database, Work &&work,
                   std::chrono::milliseconds bound = kDatabaseOperationBound,
                   std::chrono::milliseconds grace = kCancelGrace) -> decltype(work())
{
    database.reopenIfLost();
    QSqlDatabase &db = database.connection();
    DatabaseWatchdog watchdog(db, bound, grace);
    if (!db.transaction())
        throw sqlError(db.lastError(), Text::TransactionNotStarted);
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
