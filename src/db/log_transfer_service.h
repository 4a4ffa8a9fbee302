#pragma once

#include "db/transfer.h"
#include "db/transfer_service.h"

// A transfer service over a LogTransfer function on the caller's own
// thread: start() returns at once, and the function runs from the event
// loop's next turn. The database work itself still holds that thread while
// it lasts; the service keeps the collector's side of the exchange as it
// will be with a database owner of its own.
class LogTransferService final : public TransferService
{
    Q_OBJECT

public:
    explicit LogTransferService(LogTransfer transfer, QObject *parent = nullptr);

    void start(const QStringList &lines, const QString &databaseName) override;

private:
    LogTransfer m_transfer;
};
