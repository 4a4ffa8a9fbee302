#include "db/database_transfer_service.h"

#include "db/database.h"

#include <future>
#include <memory>

DatabaseTransferService::DatabaseTransferService(Database &database, const TransferBounds &bounds,
                                                 QObject *parent)
    : TransferService(parent)
    , m_database(database)
    , m_bounds(bounds)
{
}

void DatabaseTransferService::start(const QStringList &lines, const QString &databaseName)
{
    m_database.transfer(
        lines, databaseName, m_bounds, this,
        [this](const QString &text) { Q_EMIT logMessage(text); },
        [this](bool ok, const QString &reason) { Q_EMIT finished(ok, reason); });
}

void DatabaseTransferService::abandon()
{
    m_database.giveUp();
}

namespace {

struct WaitedTransfer
{
    bool ok = false;
    QStringList said;
    TransferReport report;
};

} // namespace

bool transferAndWait(Database &database, const QStringList &lines, const QString &databaseName,
                     const StatusLog &log, TransferReport *report, const TransferBounds &bounds)
{
    // Filled on the owner's thread; the answer does not go through this
    // thread's event loop, which waits here.
    auto promise = std::make_shared<std::promise<WaitedTransfer>>();
    std::future<WaitedTransfer> future = promise->get_future();
    database.call(
        [promise, lines, databaseName, bounds](Connection &connection) {
            WaitedTransfer done;
            done.ok = TransferLog(lines, databaseName, connection,
                                  [&done](const QString &text) { done.said << text; }, bounds,
                                  &done.report);
            promise->set_value(std::move(done));
        },
        nullptr, {});
    WaitedTransfer done;
    try {
        done = future.get();
    } catch (const std::future_error &) {
        // The owner ended before it took the request.
        done.said << operatorText(Text::TransferFailed) + operatorText(Text::DatabaseClosed);
    }
    for (const QString &text : std::as_const(done.said))
        log(text);
    if (report)
        *report = done.report;
    return done.ok;
}
