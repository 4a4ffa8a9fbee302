#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <ibase.h>

class QSqlDatabase;

// How long one short transaction may take before it is cancelled. The
// driver starts every transaction in wait mode with no lock timeout, so a
// row another client holds uncommitted would otherwise stop the collector
// for as long as that client keeps it.
inline constexpr std::chrono::milliseconds kDatabaseOperationBound = std::chrono::seconds(30);

// How long cancels may go unanswered before the connection itself is cut.
// The client library does not always deliver a cancel to a statement that
// waits on a lock; cutting the connection always ends the wait.
inline constexpr std::chrono::milliseconds kCancelGrace = std::chrono::seconds(5);

// Bounds one operation on an open Firebird connection: once `bound` has
// passed while the watchdog lives, whatever runs on that connection is
// cancelled and fails, until the watchdog is stopped; if it is still
// running `grace` later, the connection is cut.
class DatabaseWatchdog
{
public:
    DatabaseWatchdog(const QSqlDatabase &db, std::chrono::milliseconds bound,
                     std::chrono::milliseconds grace = kCancelGrace);
    DatabaseWatchdog(isc_db_handle db, std::chrono::milliseconds bound,
                     std::chrono::milliseconds grace = kCancelGrace);
    ~DatabaseWatchdog();
    DatabaseWatchdog(const DatabaseWatchdog &) = delete;
    DatabaseWatchdog &operator=(const DatabaseWatchdog &) = delete;

    // Ends the watch; true when the bound passed before it ended.
    bool stop();
    // True when the watch had to cut the connection; valid after stop().
    bool cutConnection() const { return m_cut; }

private:
    void watch(std::chrono::milliseconds bound, std::chrono::milliseconds grace);

    const isc_db_handle m_handle;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    bool m_fired = false;
    bool m_cut = false;
    std::thread m_thread;
};
