#pragma once

#include "db/transfer.h"
#include "db/transfer_service.h"

#include <functional>

// What a test hands a collector's lines to: TransferLog's arguments but the
// connection and the bounds, and its result.
using LogTransfer = std::function<bool(const QStringList &lines, const QString &databaseName,
                                       const StatusLog &log)>;

// TransferLog on `database`, which must outlive the result.
LogTransfer transferInto(Connection &database);

// For the collector's tests: a transfer service over a LogTransfer function
// on the caller's own thread. start() returns at once, and the function
// runs from the event loop's next turn, holding that thread while it lasts.
class LogTransferService final : public TransferService
{
    Q_OBJECT

public:
    explicit LogTransferService(LogTransfer transfer, QObject *parent = nullptr);

    void start(const QStringList &lines, const QString &databaseName) override;

private:
    LogTransfer m_transfer;
};
