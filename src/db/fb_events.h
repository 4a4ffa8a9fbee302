#pragma once

#include "db/fb_client.h"

#include <QObject>
#include <QStringList>

namespace fb {

// Listens for database events on one attachment. The client library calls
// back on a thread of its own; the callback only copies the counts and
// posts them to this object's thread, and returns. There, once the
// callback is long over, the counts are compared, the listening is armed
// again, and each name posted since is signalled. The first notification
// after arming only reports the counts so far and is no posting.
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
    void arm(const QByteArray &block);
    Q_INVOKABLE void take(const QByteArray &block);
    void cancel() noexcept;

    Attachment &m_attachment;
    EventBlock m_block;
    quintptr m_key = 0;          // how the callback finds this channel
    ISC_LONG m_id = 0;           // the client's number of the armed request
    bool m_armed = false;
    bool m_listening = false;
    QByteArray m_request;        // kept while the request is armed
    std::vector<quint32> m_counts;
};

} // namespace fb
