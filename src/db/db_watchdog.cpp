#include "db/db_watchdog.h"

#include "db/fb_client.h"

#include <QSqlDatabase>

namespace {

// The cancel is sent again at this pace until the watch ends: one that
// reaches the server after the statement it meant, or while the client is
// between statements, cancels nothing, and the next statement must not wait
// without bound either. The server ignores a cancel while nothing runs.
constexpr std::chrono::milliseconds kCancelRepeat{100};

void cancel(isc_db_handle handle, ISC_USHORT kind)
{
    ISC_STATUS_ARRAY status{};
    fb_cancel_operation(status, &handle, kind);
}

} // namespace

DatabaseWatchdog::DatabaseWatchdog(const QSqlDatabase &db, std::chrono::milliseconds bound,
                                   std::chrono::milliseconds grace)
    : DatabaseWatchdog(fb::handleOf(db), bound, grace)
{
}

DatabaseWatchdog::DatabaseWatchdog(isc_db_handle db, std::chrono::milliseconds bound,
                                   std::chrono::milliseconds grace)
    : m_handle(db), m_thread([this, bound, grace] { watch(bound, grace); })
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

void DatabaseWatchdog::watch(std::chrono::milliseconds bound, std::chrono::milliseconds grace)
{
    const auto stopping = [this] { return m_stopping; };
    std::unique_lock lock(m_mutex);
    if (m_stopped.wait_for(lock, bound, stopping))
        return;
    m_fired = true;
    const auto cutAt = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const bool cut = std::chrono::steady_clock::now() >= cutAt;
        m_cut = cut;
        // The client library may take its time over a cancel; stop() must
        // not wait for it to get the lock.
        lock.unlock();
        cancel(m_handle, cut ? fb_cancel_abort : fb_cancel_raise);
        lock.lock();
        if (cut) {
            m_stopped.wait(lock, stopping);
            return;
        }
        if (m_stopped.wait_for(lock, kCancelRepeat, stopping))
            return;
    }
}
