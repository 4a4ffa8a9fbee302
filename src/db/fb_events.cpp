#include "db/fb_events.h"

#include <QMetaObject>
#include <QPointer>
#include <condition_variable>
#include <map>
#include <mutex>

namespace fb {

namespace {

// How long ending a channel waits for the answer to its first request,
// which the server sends at once.
constexpr std::chrono::milliseconds kFirstAnswerBound = std::chrono::seconds(2);

// The channels a callback may still reach. A callback carries a key, not a
// pointer: a channel that ended is no longer found, however late its
// callback comes.
struct Channels
{
    struct Entry
    {
        EventChannel *channel = nullptr;
        // The armed request was answered: it is over, and is never
        // cancelled.
        bool answered = false;
    };
    std::mutex mutex;
    std::condition_variable answered;
    std::map<quintptr, Entry> live;
    quintptr nextKey = 1;
};

Channels &channels()
{
    static Channels all;
    return all;
}

} // namespace

// Runs on the client library's thread: copies what it was given and posts
// it, nothing more. A length of zero means the request ended without news:
// cancelled, or its connection went away.
static void eventCallback(void *key, ISC_USHORT length, const ISC_UCHAR *updated)
{
    const QByteArray block = updated && length > 0
                                 ? QByteArray(reinterpret_cast<const char *>(updated), length)
                                 : QByteArray();
    Channels &all = channels();
    std::lock_guard lock(all.mutex);
    const auto found = all.live.find(reinterpret_cast<quintptr>(key));
    if (found == all.live.end())
        return;
    found->second.answered = true;
    all.answered.notify_all();
    // Posted to the channel's thread; a channel deleted before it runs
    // takes the posting with it.
    EventChannel *channel = found->second.channel;
    QMetaObject::invokeMethod(channel, "take", Qt::QueuedConnection, Q_ARG(QByteArray, block));
}

EventChannel::EventChannel(Attachment &attachment, const QStringList &names, QObject *parent)
    : QObject(parent), m_attachment(attachment), m_block(names)
{
    Channels &all = channels();
    {
        std::lock_guard lock(all.mutex);
        m_key = all.nextKey++;
        all.live.emplace(m_key, Channels::Entry{this, false});
    }
    try {
        arm(m_block.initial());
    } catch (...) {
        cancel();
        throw;
    }
}

EventChannel::~EventChannel()
{
    cancel();
}

void EventChannel::cancel() noexcept
{
    bool answered = false;
    {
        Channels &all = channels();
        std::unique_lock lock(all.mutex);
        const auto found = all.live.find(m_key);
        if (found != all.live.end()) {
            // The client library does not survive a cancel that meets the
            // answer of the same request on its way: its thread and the
            // cancel both release the request. The first request is always
            // answered, at once, so its answer is awaited instead; a later
            // one is cancelled only while no answer has come.
            if (m_armed && !m_listening)
                all.answered.wait_for(lock, kFirstAnswerBound,
                                      [&] { return found->second.answered; });
            answered = found->second.answered;
            all.live.erase(found);
        }
    }
    if (!m_armed)
        return;
    m_armed = false;
    if (answered)
        return;
    ISC_STATUS_ARRAY status{};
    isc_db_handle db = m_attachment.handle();
    // Fails on a lost connection, which took the request with it.
    if (db)
        isc_cancel_events(status, &db, &m_id);
}

void EventChannel::arm(const QByteArray &block)
{
    {
        Channels &all = channels();
        std::lock_guard lock(all.mutex);
        if (const auto found = all.live.find(m_key); found != all.live.end())
            found->second.answered = false;
    }
    m_request = block;
    isc_db_handle db = m_attachment.handle();
    ISC_STATUS_ARRAY status{};
    isc_que_events(status, &db, &m_id, short(m_request.size()),
                   reinterpret_cast<const ISC_UCHAR *>(m_request.constData()), eventCallback,
                   reinterpret_cast<void *>(m_key));
    if (status[0] == 1 && status[1] != 0)
        throw Error(textOf(status), causeOf(status));
    m_armed = true;
}

void EventChannel::take(const QByteArray &block)
{
    if (!m_armed)
        return;
    m_armed = false;
    const auto counts = m_block.counts(block);
    if (!counts) {
        Q_EMIT failed(operatorText(Text::EventsLost));
        return;
    }
    const bool first = !m_listening;
    std::vector<quint32> before = std::exchange(m_counts, *counts);
    try {
        arm(m_block.withCounts(m_counts));
    } catch (const Error &e) {
        Q_EMIT failed(e.text());
        return;
    }
    QPointer<EventChannel> self(this);
    if (first) {
        m_listening = true;
        Q_EMIT listening();
        return;
    }
    for (std::size_t i = 0; i < m_counts.size() && self; ++i) {
        if (m_counts[i] > before[i])
            Q_EMIT posted(m_block.names().at(qsizetype(i)), int(m_counts[i] - before[i]));
    }
}

} // namespace fb
