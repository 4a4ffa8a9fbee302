#pragma once

#include "db/db_watchdog.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

class Connection;

// The counter that gives zv_log its IDs.
inline const QString logIdCounter = QStringLiteral("zv_logid");

// A chunk that met another writer's change of the same row, or its insert
// of the same ID, starts over this many times in all before it reports it.
inline constexpr int transferAttempts = 3;

// Passages a transfer commits together; a day file is best read in pieces
// of this many lines.
inline constexpr int transferChunkLines = 1024;

using StatusLog = std::function<void(const QString &)>;

// The text with every carriage-return line-feed pair, and every line feed
// on its own, replaced by one blank, so that a database error fits one
// status line.
QString OneLine(const QString &text);

// How long a transfer may wait. Each chunk of passages is its own short
// transaction under `chunk`: it is cancelled when that has passed, and the
// transfer says the database did not answer in time. A row that another
// client holds is waited for `lockWait` at most; then the transfer says the
// data are locked.
struct TransferBounds
{
    std::chrono::milliseconds chunk = kDatabaseOperationBound;
    std::chrono::seconds lockWait = kLockWait;
};

// What a transfer did, beside its status lines.
struct TransferReport
{
    int added = 0;           // rows inserted or arrivals closed
    int alreadyStored = 0;   // passages found in the database already
    int retries = 0;         // short transactions started again after meeting another writer
    int arrived = 0;         // arrival rows written
    int departed = 0;        // departure rows written, no open arrival found
    int closed = 0;          // open arrivals closed by a departure
    int setAside = 0;        // passage lines whose fields do not convert
};

// Text::TransferSummary filled in from `report`.
QString summaryLine(const TransferReport &report);

// The passage lines among `paneLines` that a transfer sets aside, in order.
QStringList setAsideLines(const QStringList &paneLines);

// Writes the successful passages among `paneLines` into zv_log as arrivals,
// closed arrivals and departures, through the connection of `database`,
// chunk by chunk, each chunk committed on its own. A connection that was
// lost is opened again first, with one status line. Passages already in the
// database are skipped, so after a failure the chunks written stay, and the
// next transfer of the same lines writes the rest exactly once. IDs come
// from blocks reserved on the counter in transactions of their own, so
// collectors writing at once neither wait on each other nor collide. A
// passage line whose fields do not convert is set aside with a status line
// and stays out of the database. A successful transfer ends with its count
// line and summaryLine(). `databaseName` is the configured
// database; when it is empty nothing happens but its status line. Reports
// through `log`, and in `report` when given; false when an error stopped
// the transfer.
bool TransferLog(const QStringList &paneLines, const QString &databaseName, Connection &database,
                 const StatusLog &log, const TransferBounds &bounds = {},
                 TransferReport *report = nullptr);
