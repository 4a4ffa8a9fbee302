#pragma once

#include "db/transfer.h"
#include "db/transfer_service.h"

class Database;

// The transfer service of the programs: each transfer is a request to the
// database's owner, which does the work on its own thread; the status lines
// and the one finished() come back on this object's thread.
class DatabaseTransferService final : public TransferService
{
    Q_OBJECT

public:
    // `database` must outlive the service.
    explicit DatabaseTransferService(Database &database, const TransferBounds &bounds = {},
                                     QObject *parent = nullptr);

    void start(const QStringList &lines, const QString &databaseName) override;
    void abandon() override;

private:
    Database &m_database;
    TransferBounds m_bounds;
};

// Transfers through `database`'s owner and waits for the end, then writes
// the transfer's status lines to `log` on the calling thread: for a caller
// that cannot take its answer later. The calling thread waits as long as
// the transfer's chunks take, each within its bound.
bool transferAndWait(Database &database, const QStringList &lines, const QString &databaseName,
                     const StatusLog &log, TransferReport *report = nullptr,
                     const TransferBounds &bounds = {});
