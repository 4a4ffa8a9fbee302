#include "db/db_watchdog.h"

#include <algorithm>
#include <utility>

namespace fb {

namespace {

// The cancel is sent again at this pace until the watch ends: one that
// reaches the server after the statement it meant, or while the client is
// between statements, cancels nothing, and the next statement must not wait
// without bound either. The server ignores a cancel while nothing runs.
constexpr std::chrono::milliseconds kCancelRepeat{100};

} // namespace

struct Watchdog::Entry
{
    isc_db_handle handle;
    Clock::time_point next;    // when to act
    Clock::time_point cutAt;   // from then on, cut instead of cancel
    int paused = 0;
    bool fired = false;
    bool cut = false;
    bool busy = false;         // a cancel is on its way
    bool ended = false;
};

Watchdog &Watchdog::instance()
{
    static Watchdog dog;
    return dog;
}

Watchdog::Watchdog() : m_thread([this] { run(); })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_quitting = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

Watchdog::Watch Watchdog::watch(isc_db_handle handle, std::chrono::milliseconds bound,
                                std::chrono::milliseconds grace)
{
    const auto now = Clock::now();
    auto entry = std::make_shared<Entry>(Entry{handle, now + bound, now + bound + grace});
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }
    m_changed.notify_all();
    return Watch(this, std::move(entry));
}

Watchdog::Pause Watchdog::pause(isc_db_handle handle)
{
    std::unique_lock lock(m_mutex);
    for (const auto &entry : m_entries) {
        if (entry->handle == handle)
            ++entry->paused;
    }
    m_changed.wait(lock, [&] {
        return std::none_of(m_entries.begin(), m_entries.end(),
                            [&](const auto &e) { return e->handle == handle && e->busy; });
    });
    return Pause(this, handle);
}

void Watchdog::resume(isc_db_handle handle)
{
    {
        std::lock_guard lock(m_mutex);
        for (const auto &entry : m_entries) {
            if (entry->handle == handle && entry->paused > 0)
                --entry->paused;
        }
    }
    m_changed.notify_all();
}

void Watchdog::end(Entry &entry)
{
    std::unique_lock lock(m_mutex);
    if (entry.ended)
        return;
    // The client library may take its time over a cancel; the watch ends
    // once it is through, so nothing is sent on a handle that is gone.
    m_changed.wait(lock, [&] { return !entry.busy; });
    entry.ended = true;
    m_entries.remove_if([&](const auto &e) { return e.get() == &entry; });
    lock.unlock();
    m_changed.notify_all();
}

void Watchdog::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_quitting) {
        std::shared_ptr<Entry> due;
        auto wake = Clock::time_point::max();
        const auto now = Clock::now();
        for (const auto &entry : m_entries) {
            if (entry->paused > 0 || entry->busy || (entry->fired && entry->cut))
                continue;
            if (entry->next <= now) {
                due = entry;
                break;
            }
            wake = std::min(wake, entry->next);
        }
        if (!due) {
            if (wake == Clock::time_point::max())
                m_changed.wait(lock);
            else
                m_changed.wait_until(lock, wake);
            continue;
        }
        due->fired = true;
        due->cut = now >= due->cutAt;
        due->busy = true;
        const isc_db_handle handle = due->handle;
        const ISC_USHORT kind = due->cut ? fb_cancel_abort : fb_cancel_raise;
        lock.unlock();
        ISC_STATUS_ARRAY status{};
        isc_db_handle target = handle;
        fb_cancel_operation(status, &target, kind);
        lock.lock();
        due->busy = false;
        due->next = std::min(Clock::now() + kCancelRepeat, due->cutAt);
        m_changed.notify_all();
    }
}

Watchdog::Watch::Watch(Watchdog *dog, std::shared_ptr<Entry> entry)
    : m_dog(dog), m_entry(std::move(entry))
{
}

Watchdog::Watch::Watch(Watch &&other) noexcept
    : m_dog(std::exchange(other.m_dog, nullptr)), m_entry(std::move(other.m_entry))
{
}

Watchdog::Watch &Watchdog::Watch::operator=(Watch &&other) noexcept
{
    if (this != &other) {
        stop();
        m_dog = std::exchange(other.m_dog, nullptr);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

Watchdog::Watch::~Watch()
{
    stop();
}

bool Watchdog::Watch::stop()
{
    if (!m_entry)
        return false;
    m_dog->end(*m_entry);
    std::lock_guard lock(m_dog->m_mutex);
    return m_entry->fired;
}

bool Watchdog::Watch::cutConnection() const
{
    if (!m_entry)
        return false;
    std::lock_guard lock(m_dog->m_mutex);
    return m_entry->cut;
}

Watchdog::Pause::~Pause()
{
    m_dog->resume(m_handle);
}

} // namespace fb
