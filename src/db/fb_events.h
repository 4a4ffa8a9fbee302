#pragma once

#include "db/fb_client.h"

#include <QObject>
#include <QStringList>
#include <memory>

namespace fb {

// Listens for database events on one attachment. The client library calls
// back on a thread of its own; the callback only copies the counts and
// posts them to this object's thread, and returns. There, once the
// callback is long over, the counts are compared, the listening is armed
// again, and each name posted since is signalled. The first notification
// after arming only reports the counts so far and is no posting.
//
// Each armed request is an object of the client library that we hold
// until we end it, answered or not, so ending the channel while an answer
// is being delivered meets a request that still exists. (The classic
// handle of a request is freed by the client as it delivers the answer; a
// cancel arriving at that moment met a freed request.) The callback of a
// request cancelled before its answer came lives on until the client
// library ends: the embedded engine may still call it after the cancel.
//
// Must end before its attachment detaches: ending cancels the listening,
// and a callback still on its way finds nothing to post to.
class EventChannel : public QObject
{
    Q_OBJECT

public:
    // Starts listening for `names`; throws Error when the server refuses.
    EventChannel(Attachment &attachment, const QStringList &names, QObject *parent = nullptr);
    ~EventChannel() override;
    EventChannel(const EventChannel &) = delete;
    EventChannel &operator=(const EventChannel &) = delete;

    // Whether the first notification came: from then on no posting is missed.
    bool isListening() const { return m_listening; }

Q_SIGNALS:
    // Once the server confirmed the listening with the counts so far.
    void listening();
    // `name` was posted `count` times since the last notification.
    void posted(const QString &name, int count);
    // The channel broke (the connection went away, or arming failed):
    // nothing is heard any more.
    void failed(const QString &reason);

private:
    class Request;

    void arm(const QByteArray &block);
    Q_INVOKABLE void take(quint64 request, const QByteArray &block);
    void cancel() noexcept;

    Attachment &m_attachment;
    EventBlock m_block;
    quintptr m_key = 0;          // how the callback finds this channel
    quint64 m_requests = 0;      // requests armed so far; the last is the one armed now
    std::unique_ptr<Request> m_request;   // the armed request, ours until it ends
    bool m_listening = false;
    std::vector<quint32> m_counts;
};

} // namespace fb
