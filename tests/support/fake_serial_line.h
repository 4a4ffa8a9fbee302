#pragma once

#include "core/clock.h"
#include "terminal/serial_line.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// A scripted terminal line. Incoming bytes are readable at once, or only
// after a number of further bytes were written (a response that follows a
// request), or only after a wait. A wait with nothing to read times out at
// once, so tests of the bounds take no time; the line's clock() moves only
// by the cost of each wait.
class FakeSerialLine : public SerialLine
{
public:
    // Readable at once.
    void feed(const QByteArray &bytes);
    // Readable once `writes` more bytes have been written after the previous
    // scripted response was released; by default one request.
    void respondAfterWrites(const QByteArray &bytes, int writes = 10);
    // Readable when the next wait starts; that wait then returns Ready.
    void feedOnWait(const QByteArray &bytes);
    // How far every wait moves clock().
    void setWaitCost(std::chrono::milliseconds cost) { m_waitCost = cost; }
    // The time of the line's waits, for ReceivePaket's bounds.
    const MonotonicClock &clock() const { return m_clock; }

    void failOpen(const QString &text) { m_openError = text; }
    // The write of byte number `index` (from 0, over the line's life)
    // throws `text`, or reports 0 when `text` is empty.
    void failWriteAt(int index, const QString &text = {});
    void failRead(const QString &text) { m_readError = text; }

    QByteArray written() const { return m_written; }
    QList<std::chrono::milliseconds> waits() const { return m_waits; }
    std::optional<PortSettings> settings() const { return m_settings; }
    int openCount() const { return m_openCount; }

    void open(const PortSettings &settings) override;
    bool isOpen() const override { return m_open; }
    void close() override;
    qint64 writeByte(quint8 byte) override;
    qint64 readByte(quint8 &byte) override;
    Wait waitForData(std::chrono::milliseconds bound) override;
    void cancelWait() override { m_cancelled = true; }

private:
    class ManualClock final : public MonotonicClock
    {
    public:
        time_point now() const override { return m_now; }
        void advance(std::chrono::milliseconds by) { m_now += by; }

    private:
        time_point m_now;
    };

    struct Scripted
    {
        qint64 releaseAt;     // total written bytes
        QByteArray bytes;
    };
    void release();

    QByteArray m_incoming;
    QList<Scripted> m_responses;
    qint64 m_lastReleaseAt = 0;
    QList<QByteArray> m_onWait;
    std::chrono::milliseconds m_waitCost{0};
    ManualClock m_clock;

    QByteArray m_written;
    qint64 m_writeCalls = 0;
    QList<std::chrono::milliseconds> m_waits;
    std::optional<PortSettings> m_settings;
    QString m_openError;
    QString m_readError;
    std::optional<std::pair<qint64, QString>> m_writeFailure;
    int m_openCount = 0;
    bool m_open = false;
    bool m_cancelled = false;
};
