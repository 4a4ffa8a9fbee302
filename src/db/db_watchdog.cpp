#include "db/db_watchdog.h"

#include "core/error.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <ibase.h>

namespace {

// A cancel that came while the client was between statements is sent again
// after this pause, so the next statement cannot wait without bound either.
constexpr std::chrono::milliseconds kCancelRetry{100};

QVariant connectionHandle(const QSqlDatabase &db)
{
    QVariant handle = db.driver()->handle();
    if (handle.metaType() != QMetaType::fromType<isc_db_handle>())
        throw ZvError(QStringLiteral("The connection is not a Firebird connection"));
    return handle;
}

// True when a statement was running and is now failing.
bool cancelRunning(const QVariant &connection)
{
    isc_db_handle handle = *static_cast<const isc_db_handle *>(connection.constData());
    ISC_STATUS_ARRAY status{};
    fb_cancel_operation(status, &handle, fb_cancel_raise);
    return status[1] == 0;
}

} // namespace

DatabaseWatchdog::DatabaseWatchdog(const QSqlDatabase &db, std::chrono::milliseconds bound)
    : m_handle(connectionHandle(db)), m_thread([this, bound] { watch(bound); })
{
}

DatabaseWatchdog::~DatabaseWatchdog()
{
    stop();
}

bool DatabaseWatchdog::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return m_fired;
}

void DatabaseWatchdog::watch(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    auto wait = bound;
    while (!m_stopped.wait_for(lock, wait, [this] { return m_stopping; })) {
        m_fired = true;
        if (cancelRunning(m_handle))
            return;
        wait = kCancelRetry;
    }
}
