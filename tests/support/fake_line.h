#pragma once

#include "terminal/line.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// A scripted terminal line, as asynchronous as a real one: whatever it has
// to say (opened, bytes written, bytes to read, a failure) comes from the
// event loop, never inside the call that caused it, and nothing of an
// opening comes after the line was closed. Bytes to read arrive at once,
// or once a number of further bytes were written (a response that follows
// a request), or that and a delay later.
class FakeLine : public Line
{
    Q_OBJECT

public:
    using Line::Line;

    // Readable at once, or as soon as the line opens.
    void feed(const QByteArray &bytes);
    // Readable once `writes` more bytes have been written after the previous
    // scripted event was due; by default one request. `delay` later still.
    void respondAfterWrites(const QByteArray &bytes, int writes = 10,
                            std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // The pieces arrive one after the other, each in its own turn of the
    // event loop, once `writes` more bytes have been written.
    void respondInPieces(const QList<QByteArray> &pieces, int writes = 10);
    // The line fails with `text` (a read error, a hang-up) once `writes`
    // more bytes have been written; it closes.
    void failAfterWrites(const QString &text, int writes = 10);

    void failOpen(const QString &text) { m_openError = text; }
    // Whether a failure of the open line is followed by closed(); a line
    // over TCP reports only failed().
    void setClosedAfterFailure(bool closed) { m_closedAfterFailure = closed; }
    // The write of byte number `index` (from 0, over the line's life) fails
    // the line with `text`; with an empty text the byte never goes out and
    // is never reported written.
    void failWriteAt(int index, const QString &text = {});

    QByteArray written() const { return m_written; }
    std::optional<PortSettings> settings() const { return m_settings; }
    int openCount() const { return m_openCount; }

    void open(const PortSettings &settings) override;
    bool isOpen() const override { return m_open; }
    void close() override;
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;

private:
    struct Scripted
    {
        qint64 releaseAt;     // total written bytes
        QByteArray bytes;
        QString failure;      // instead of bytes, when not empty
        std::chrono::milliseconds delay{0};
    };
    void release();
    void deliver(const Scripted &event);
    // Runs `act` from the event loop unless the line was opened or closed
    // again meanwhile.
    template <typename Act>
    void later(Act act, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void fail(const QString &text);

    QByteArray m_incoming;
    QList<Scripted> m_script;
    qint64 m_lastReleaseAt = 0;

    QByteArray m_written;
    qint64 m_writeCalls = 0;
    std::optional<PortSettings> m_settings;
    QString m_openError;
    std::optional<std::pair<qint64, QString>> m_writeFailure;
    int m_openCount = 0;
    bool m_open = false;
    bool m_announced = false;
    bool m_closedAfterFailure = true;
    quint64 m_generation = 0;
};
