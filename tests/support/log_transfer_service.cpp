#include "support/log_transfer_service.h"

#include "core/error.h"

#include <QTimer>

#include <exception>
#include <utility>

LogTransfer transferInto(Connection &database)
{
    return [&database](const QStringList &lines, const QString &databaseName, const StatusLog &log) {
        return TransferLog(lines, databaseName, database, log);
    };
}

LogTransferService::LogTransferService(LogTransfer transfer, QObject *parent)
    : TransferService(parent)
    , m_transfer(std::move(transfer))
{
}

void LogTransferService::start(const QStringList &lines, const QString &databaseName)
{
    QTimer::singleShot(0, this, [this, lines, databaseName] {
        // The failure's reason is the last line the transfer wrote.
        QString last;
        bool ok = false;
        try {
            ok = m_transfer(lines, databaseName, [this, &last](const QString &text) {
                last = text;
                Q_EMIT logMessage(text);
            });
        } catch (const std::exception &e) {
            last = errorText(e);
            Q_EMIT logMessage(last);
        }
        Q_EMIT finished(ok, ok ? QString() : last);
    });
}
