#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <ibase.h>

// How long one short transaction may take before it is cancelled, so that
// a row another client holds, or a server that stopped answering, never
// stops the collector for longer.
inline constexpr std::chrono::milliseconds kDatabaseOperationBound = std::chrono::seconds(30);

// How long cancels may go unanswered before the connection itself is cut.
// The client library does not always deliver a cancel to a statement that
// waits on a lock; cutting the connection always ends the wait.
inline constexpr std::chrono::milliseconds kCancelGrace = std::chrono::seconds(5);

// How long a rollback may take before its connection is cut, which ends
// the transaction on the server all the same.
inline constexpr std::chrono::milliseconds kRollbackBound = std::chrono::seconds(5);

// How long a transaction waits for a row another client holds before it
// reports the data locked; well inside the operation's bound, so a lock is
// told apart from a server that does not answer.
inline constexpr std::chrono::seconds kLockWait = std::chrono::seconds(10);

namespace fb {

// Bounds operations on attachments, for the whole program on one thread of
// its own. Once a watch's bound has passed, whatever runs on its attachment
// is cancelled, again and again, until the watch ends; if it still runs
// `grace` later, the connection is cut. A grace of zero cuts at once.
class Watchdog
{
    struct Entry;

public:
    static Watchdog &instance();
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    class Watch
    {
    public:
        Watch() = default;
        Watch(Watch &&other) noexcept;
        Watch &operator=(Watch &&other) noexcept;
        ~Watch();

        // Ends the watch, after any cancel it is sending; true when the
        // bound passed before it ended. Stopping again gives the same.
        bool stop();
        // True when the watch had to cut the connection; valid after stop().
        bool cutConnection() const;

    private:
        friend class Watchdog;
        Watch(Watchdog *dog, std::shared_ptr<Entry> entry);
        Watchdog *m_dog = nullptr;
        std::shared_ptr<Entry> m_entry;
    };

    // Holds back the cancels of every watch on one attachment while it
    // lives; a bound that passed meanwhile takes effect once it ends.
    class Pause
    {
    public:
        ~Pause();
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        friend class Watchdog;
        Pause(Watchdog *dog, isc_db_handle handle) : m_dog(dog), m_handle(handle) {}
        Watchdog *m_dog;
        isc_db_handle m_handle;
    };

    [[nodiscard]] Watch watch(isc_db_handle handle, std::chrono::milliseconds bound,
                              std::chrono::milliseconds grace = kCancelGrace);
    // Waits for a cancel in flight on the attachment, then holds back more.
    [[nodiscard]] Pause pause(isc_db_handle handle);

private:
    using Clock = std::chrono::steady_clock;
    Watchdog();
    void run();
    void end(Entry &entry);
    void resume(isc_db_handle handle);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<std::shared_ptr<Entry>> m_entries;
    bool m_quitting = false;
    std::thread m_thread;
};

} // namespace fb
