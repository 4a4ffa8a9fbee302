#pragma once

#include "db/db_watchdog.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class Database;
class QSqlDatabase;

// Status texts of the log transfer.
inline const QString noDatabaseText = QStringLiteral("Baza podataka za logovanje nije odredjena!");
inline const QString transferredText = QStringLiteral(" podataka prebaceno u bazu!");
inline const QString transferFailedText =
    QStringLiteral("Greska prilikom prebacivanja podataka u bazu! ");
inline const QString setAsideText = QStringLiteral("Red preskocen (neispravan podatak): ");
// "Novih redova: <new>, vec u bazi: <already stored>"
inline const QString tallyText = QStringLiteral("Novih redova: %1, vec u bazi: %2");

// The counter that gives zv_log its IDs.
inline const QString logIdCounter = QStringLiteral("zv_logid");

// A transfer that met another collector's insert of the same ID starts over
// this many times in all before it reports the conflict.
inline constexpr int transferAttempts = 3;

using StatusLog = std::function<void(const QString &)>;

// The text with every carriage-return line-feed pair replaced by one blank,
// so that a database error fits one status line.
QString OneLine(const QString &text);

// The next free ID under `counter`: its stored value plus one, 1 when there
// is no value. Runs in the caller's transaction; throws ZvError on failure.
qint32 NextId(QSqlDatabase &db, const QString &counter);

// Writes the successful passages among `paneLines` into zv_log as arrivals,
// closed arrivals and departures, in one transaction on `database`, which
// must be open with no transaction active. Passages already in the database are
// skipped, so a day file can be pushed again. A passage line whose fields do
// not convert is set aside with a status line and stays out of the database.
// `databaseName` is the configured database; when it is empty nothing
// happens but its status line. Reports through `log`; false when an error
// stopped the transfer, which then left the database as it was. Each attempt
// is cancelled once `bound` has passed (inTransaction), which ends the
// transfer without further attempts.
bool TransferLog(const QStringList &paneLines, const QString &databaseName, Database &database,
                 const StatusLog &log,
                 std::chrono::milliseconds bound = kDatabaseOperationBound);

// What a collector hands its lines to: TransferLog's arguments but the
// connection and the bound, and its result.
using LogTransfer = std::function<bool(const QStringList &lines, const QString &databaseName,
                                       const StatusLog &log)>;

// TransferLog on `database`, which must outlive the result.
LogTransfer transferInto(Database &database);
