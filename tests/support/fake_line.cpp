#include "support/fake_line.h"

#include <QTimer>

#include <utility>

template <typename Act>
void FakeLine::later(Act act, std::chrono::milliseconds delay)
{
    const quint64 generation = m_generation;
    QTimer::singleShot(delay, this, [this, generation, act] {
        if (generation == m_generation)
            act();
    });
}

void FakeLine::feed(const QByteArray &bytes)
{
    m_incoming.append(bytes);
    if (m_announced)
        later([this] { Q_EMIT readyRead(); });
}

void FakeLine::respondAfterWrites(const QByteArray &bytes, int writes,
                                  std::chrono::milliseconds delay)
{
    m_lastReleaseAt += writes;
    m_script.append({m_lastReleaseAt, bytes, {}, delay});
    release();
}

void FakeLine::respondInPieces(const QList<QByteArray> &pieces, int writes)
{
    for (const QByteArray &piece : pieces) {
        respondAfterWrites(piece, writes);
        writes = 0;
    }
}

void FakeLine::failAfterWrites(const QString &text, int writes)
{
    m_lastReleaseAt += writes;
    m_script.append({m_lastReleaseAt, {}, text});
    release();
}

void FakeLine::failWriteAt(int index, const QString &text)
{
    m_writeFailure = std::make_pair(qint64(index), text);
}

void FakeLine::open(const PortSettings &settings)
{
    close();
    ++m_generation;
    if (!m_openError.isEmpty()) {
        later([this, text = m_openError] { Q_EMIT failed(text); });
        return;
    }
    m_settings = settings;
    m_open = true;
    ++m_openCount;
    later([this] {
        m_announced = true;
        Q_EMIT opened();
        if (!m_incoming.isEmpty())
            Q_EMIT readyRead();
    });
}

void FakeLine::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_incoming.clear();
    ++m_generation;
    if (std::exchange(m_announced, false))
        QTimer::singleShot(0, this, [this] { Q_EMIT closed(); });
}

void FakeLine::fail(const QString &text)
{
    const bool announced = std::exchange(m_announced, false) && m_closedAfterFailure;
    m_open = false;
    m_incoming.clear();
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation, announced, text] {
        if (generation == m_generation)
            Q_EMIT failed(text);
        if (announced)
            Q_EMIT closed();
    });
}

void FakeLine::write(const QByteArray &bytes)
{
    if (!m_open) {
        fail(QStringLiteral("WriteFile function failed (port closed)"));
        return;
    }
    qint64 count = 0;
    for (const char byte : bytes) {
        const qint64 index = m_writeCalls++;
        if (m_writeFailure && m_writeFailure->first == index) {
            if (!m_writeFailure->second.isEmpty()) {
                fail(m_writeFailure->second);
                return;
            }
            continue;
        }
        m_written.append(byte);
        ++count;
    }
    if (count > 0)
        later([this, count] { Q_EMIT bytesWritten(count); });
    release();
}

QByteArray FakeLine::readAll()
{
    return m_open ? std::exchange(m_incoming, {}) : QByteArray();
}

void FakeLine::release()
{
    if (!m_open)
        return;
    while (!m_script.isEmpty() && m_script.front().releaseAt <= m_written.size())
        deliver(m_script.takeFirst());
}

void FakeLine::deliver(const Scripted &event)
{
    later(
        [this, event] {
            if (!event.failure.isEmpty()) {
                fail(event.failure);
                return;
            }
            m_incoming.append(event.bytes);
            Q_EMIT readyRead();
        },
        event.delay);
}
