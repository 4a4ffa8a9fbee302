#pragma once

#include "core/error.h"
#include "db/db_watchdog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <optional>
#include <type_traits>

class Registry;
class Prompts;

// The failures of a short transaction that the driver gives no text for.
inline const QString databaseClosedText = QStringLiteral("Baza podataka nije otvorena!");
inline const QString transactionNotStartedText = QStringLiteral("Transakcija nije pokrenuta!");
inline const QString transactionNotCommittedText = QStringLiteral("Transakcija nije potvrdjena!");

// The collector's one connection to the attendance database.
inline const QString kConnectionName = QStringLiteral("Baza");

// Adds a connection with the Firebird driver under `name`; throws ZvError
// when the driver is not installed.
QSqlDatabase addFirebirdConnection(const QString &name = kConnectionName);

// How long opening a connection may take. The client library waits three
// minutes for a server that accepts the connection but does not answer
// (one that is frozen, or swapping), and the Qt driver gives it no option.
inline constexpr std::chrono::seconds kConnectBound = std::chrono::seconds(10);

// How long a check that an open connection still works may take.
inline constexpr std::chrono::milliseconds kPingBound = std::chrono::seconds(5);

// The oldest engine the transfer's statements run on.
inline constexpr int kMinimumEngineMajor = 3;
inline const QString minimumEngineText = QStringLiteral("Firebird 3.0");

// Said once when a lost connection was opened again.
inline const QString reconnectedText =
    QStringLiteral("Veza sa bazom podataka je bila prekinuta i ponovo je uspostavljena.");

// Opens `db` on `path` as SYSDBA with the stored password. The path goes to
// the client library as given: a file for the embedded engine, or
// "host:path" / "host/port:path" through a server. Closes `db` first when it
// is open. Throws ZvError with the server's error text, or with
// engineRefusal's when the server is older than the transfer needs.
void ConnectDatabase(QSqlDatabase &db, const QString &path, Registry &registry, Prompts &prompts);

// Opens `db` with the path, user and password it holds, within
// kConnectBound, and checks the engine's version. Throws ZvError.
void openConnection(QSqlDatabase &db);

// Before a database operation: when the connection of `db` was lost (a
// server restart, a network that dropped, a connection the watchdog cut) or
// closed, opens it again with what it holds. True when it did. Throws
// ZvError when it cannot be opened, or databaseClosedText when `db` was
// never given a database.
bool reopenIfLost(QSqlDatabase &db);

// The operator's text refusing a server whose version text (as the server
// gives it, "LI-V2.5.9.27139 Firebird 2.5") is older than
// kMinimumEngineMajor; nothing for a server new enough.
std::optional<QString> engineRefusal(const QString &serverVersion);

// The driver's and the server's text of a failure, as one ZvError;
// `fallback` when neither gave any.
ZvError sqlError(const QSqlError &error, const QString &fallback = QString());

// Commits the transaction open on `db`; throws ZvError when that fails.
void commitTransaction(QSqlDatabase &db);

// Called from the handler of a failure inside the transaction on `db`: ends
// the watch, rolls back and throws the failure again, or
// databaseNotRespondingText when the watchdog cancelled the operation.
[[noreturn]] void abandonTransaction(QSqlDatabase &db, DatabaseWatchdog &watchdog);

// Runs `work` in a short transaction of its own: committed when `work`
// returns, rolled back when it throws. Nothing stays open between
// operations, so a collector left running for days never holds back the
// server's garbage collection for the other workstations. A connection that
// was lost is opened again first (reopenIfLost). A statement still running
// when `bound` has passed is cancelled, and the transaction fails with
// databaseNotRespondingText; if the cancel is not answered within `grace`,
// the connection is cut, and the next operation opens it again.
template <typename Work>
auto inTransaction(QSqlDatabase &db, Work &&work,
                   std::chrono::milliseconds bound = kDatabaseOperationBound,
                   std::chrono::milliseconds grace = kCancelGrace) -> decltype(work())
{
    reopenIfLost(db);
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
        abandonTransaction(db, watchdog);
    }
}
