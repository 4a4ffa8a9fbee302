#pragma once

#include "core/error.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <type_traits>

class Registry;
class Prompts;

// The collector's one connection to the attendance database.
inline const QString kConnectionName = QStringLiteral("Baza");

// Adds a connection with the Firebird driver under `name`; throws ZvError
// when the driver is not installed.
QSqlDatabase addFirebirdConnection(const QString &name = kConnectionName);

// Opens `db` on `path` as SYSDBA with the stored password. The path goes to
// the client library as given: a file for the embedded engine, or
// "host:path" / "host/port:path" through a server. Closes `db` first when it
// is open. Throws ZvError with the server's error text.
void ConnectDatabase(QSqlDatabase &db, const QString &path, Registry &registry, Prompts &prompts);

// The driver's and the server's text of a failure, as one ZvError.
ZvError sqlError(const QSqlError &error);

// Runs `work` in a short transaction of its own: committed when `work`
// returns, rolled back when it throws. Nothing stays open between
// operations, so a collector left running for days never holds back the
// server's garbage collection for the other workstations.
template <typename Work>
auto inTransaction(QSqlDatabase &db, Work &&work) -> decltype(work())
{
    if (!db.transaction())
        throw sqlError(db.lastError());
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (!db.commit())
                throw sqlError(db.lastError());
        } else {
            auto result = work();
            if (!db.commit())
                throw sqlError(db.lastError());
            return result;
        }
    } catch (...) {
        db.rollback();
        throw;
    }
}
