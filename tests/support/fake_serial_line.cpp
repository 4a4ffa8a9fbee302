#include "support/fake_serial_line.h"

#include "core/error.h"

#include <utility>

void FakeSerialLine::feed(const QByteArray &bytes)
{
    m_incoming.append(bytes);
}

void FakeSerialLine::respondAfterWrites(const QByteArray &bytes, int writes)
{
    m_lastReleaseAt += writes;
    m_responses.append({m_lastReleaseAt, bytes});
    release();
}

void FakeSerialLine::feedOnWait(const QByteArray &bytes)
{
    m_onWait.append(bytes);
}

void FakeSerialLine::failWriteAt(int index, const QString &text)
{
    m_writeFailure = std::make_pair(qint64(index), text);
}

void FakeSerialLine::open(const PortSettings &settings)
{
    if (!m_openError.isEmpty())
        throw ZvError(ErrorKind::Port, m_openError);
    m_settings = settings;
    m_open = true;
    m_cancelled = false;
    ++m_openCount;
    if (onOpened)
        onOpened();
}

void FakeSerialLine::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (onClosed)
        onClosed();
}

qint64 FakeSerialLine::writeByte(quint8 byte)
{
    if (!m_open)
        throw ZvError(ErrorKind::Port, QStringLiteral("WriteFile function failed (port closed)"));
    const qint64 index = m_writeCalls++;
    if (m_writeFailure && m_writeFailure->first == index) {
        if (!m_writeFailure->second.isEmpty())
            throw ZvError(ErrorKind::Port, m_writeFailure->second);
        return 0;
    }
    m_written.append(static_cast<char>(byte));
    release();
    return 1;
}

qint64 FakeSerialLine::readByte(quint8 &byte)
{
    if (!m_open)
        throw ZvError(ErrorKind::Port, QStringLiteral("ReadFile function failed (port closed)"));
    if (!m_readError.isEmpty())
        throw ZvError(ErrorKind::Port, m_readError);
    if (m_incoming.isEmpty())
        return 0;
    byte = static_cast<quint8>(m_incoming.front());
    m_incoming.remove(0, 1);
    return 1;
}

SerialLine::Wait FakeSerialLine::waitForData(std::chrono::milliseconds bound)
{
    m_waits.append(bound);
    if (std::exchange(m_cancelled, false))
        return Wait::Cancelled;
    m_clock.advance(m_waitCost);
    if (!m_incoming.isEmpty())
        return Wait::Ready;
    if (!m_onWait.isEmpty()) {
        m_incoming.append(m_onWait.takeFirst());
        return Wait::Ready;
    }
    return Wait::TimedOut;
}

void FakeSerialLine::release()
{
    while (!m_responses.isEmpty() && m_responses.front().releaseAt <= m_written.size())
        m_incoming.append(m_responses.takeFirst().bytes);
}
