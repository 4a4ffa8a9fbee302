#include "db/fb_events.h"

#include "db/fb_api.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace fb {

namespace {

// The channels a callback may still reach. A callback carries a key, not a
// pointer: a channel that ended is no longer found, however late its
// callback comes.
struct Channels
{
    std::mutex mutex;
    std::map<quintptr, EventChannel *> live;
    quintptr nextKey = 1;
};

Channels &channels()
{
    static Channels all;
    return all;
}

// How the client library answers one request. It holds references of its
// own while it may still call, and the request holds ours.
class Callback final : public Firebird::IEventCallbackImpl<Callback, Firebird::CheckStatusWrapper>
{
public:
    Callback(quintptr channel, quint64 request) : m_channel(channel), m_request(request) {}

    void addRef() override { m_references.fetch_add(1, std::memory_order_relaxed); }

    int release() override
    {
        const int left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0 && !m_kept.load(std::memory_order_acquire))
            delete this;
        return left;
    }

    // From now on only freeKeptCallbacks() deletes it, whatever its count.
    void keep() { m_kept.store(true, std::memory_order_release); }

    // Runs on the client library's thread: copies what it was given and
    // posts it, nothing more. A length of zero means the request ended
    // without news: cancelled, or its connection went away.
    void eventCallbackFunction(unsigned length, const unsigned char *events) override
    {
        const QByteArray block = events && length > 0
                                     ? QByteArray(reinterpret_cast<const char *>(events),
                                                  qsizetype(length))
                                     : QByteArray();
        Channels &all = channels();
        std::lock_guard lock(all.mutex);
        const auto found = all.live.find(m_channel);
        if (found == all.live.end())
            return;
        // Posted to the channel's thread; a channel deleted before it runs
        // takes the posting with it.
        QMetaObject::invokeMethod(found->second, "take", Qt::QueuedConnection,
                                  Q_ARG(quint64, m_request), Q_ARG(QByteArray, block));
    }

private:
    std::atomic<int> m_references{1};
    std::atomic<bool> m_kept{false};
    const quintptr m_channel;
    const quint64 m_request;
};

// The callbacks of requests cancelled before their answer came. The
// embedded engine may deliver an answer it had already taken up while the
// cancel drops its references, so such a callback must stay callable
// until the client library has ended. One for each channel that ended
// while it listened: a handful for each loss of the connection.
struct KeptCallbacks
{
    std::mutex mutex;
    std::vector<Callback *> callbacks;
};

KeptCallbacks &keptCallbacks()
{
    static KeptCallbacks *const kept = new KeptCallbacks;   // outlives every engine thread
    return *kept;
}

} // namespace

void freeKeptCallbacks() noexcept
{
    KeptCallbacks &kept = keptCallbacks();
    std::lock_guard lock(kept.mutex);
    for (Callback *callback : kept.callbacks)
        delete callback;
    kept.callbacks.clear();
}

// One armed request and our references to it and to its callback. Ending
// it unanswered cancels it; an answered one is only released: the client
// does not free an answered request by itself, and it needs no cancel.
class EventChannel::Request
{
public:
    Request(Firebird::IEvents *events, Callback *callback) : m_events(events), m_callback(callback)
    {
    }
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    void setAnswered() { m_answered = true; }

    ~Request()
    {
        if (m_answered) {
            m_events->release();
            m_callback->release();
            return;
        }
        {
            KeptCallbacks &kept = keptCallbacks();
            std::lock_guard lock(kept.mutex);
            m_callback->keep();
            kept.callbacks.push_back(m_callback);
        }
        // A cancel that succeeds releases the request; one that fails (the
        // connection went away, taking the request with it) leaves our
        // reference to release. A request whose answer is on its way still
        // exists until we let it go.
        CallStatus status;
        m_events->cancel(status.get());
        if (status.failed())
            m_events->release();
    }

private:
    Firebird::IEvents *m_events;
    Callback *m_callback;
    bool m_answered = false;
};

EventChannel::EventChannel(Attachment &attachment, const QStringList &names, QObject *parent)
    : QObject(parent), m_attachment(attachment), m_block(names)
{
    Channels &all = channels();
    {
        std::lock_guard lock(all.mutex);
        m_key = all.nextKey++;
        all.live.emplace(m_key, this);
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
    {
        Channels &all = channels();
        std::lock_guard lock(all.mutex);
        all.live.erase(m_key);
    }
    // A connection that was lost took the request with it; the client's
    // side of it is released all the same.
    m_request.reset();
}

void EventChannel::arm(const QByteArray &block)
{
    Firebird::IAttachment *attachment = m_attachment.object();
    if (!attachment)
        throw Error(operatorText(Text::DatabaseClosed), Cause::ConnectionLost);
    auto *callback = new Callback(m_key, ++m_requests);
    CallStatus status;
    Firebird::IEvents *events =
        attachment->queEvents(status.get(), callback,
                              unsigned(block.size()),
                              reinterpret_cast<const unsigned char *>(block.constData()));
    if (status.failed() || !events) {
        callback->release();
        throw status.error();
    }
    m_request = std::make_unique<Request>(events, callback);
}

void EventChannel::take(quint64 request, const QByteArray &block)
{
    // An answer to a request ended meanwhile (one that was answered and
    // then released, or cancelled) says nothing about the one armed now.
    if (!m_request || request != m_requests)
        return;
    m_request->setAnswered();
    m_request.reset();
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
