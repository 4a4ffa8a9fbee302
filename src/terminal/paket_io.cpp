/*
 * Runs the frame exchange over a SerialLine. SendPaket writes a request one byte at a time.
 * ReceivePaket feeds incoming bytes to a FrameDecoder under time bounds until a response frame
 * completes, and returns its Code. DownloadRecords alternates the two and hands each record
 * response to onRecord as a record line, until a response Code is anything but kRecordFollows.
 */
#include "terminal/paket.h"

#include "core/error.h"
#include "terminal/record_line.h"
#include "terminal/serial_line.h"

#include <algorithm>
#include <chrono>

qint32 SendPaket(TPaket &paket, SerialLine &line, QString *failure,
                 const std::function<void()> &beforeLastByte)
{
    // Only the last byte's count is the result: the terminal answers once
    // the whole frame is in, so that byte decides the exchange.
    qint64 written = 0;
    // Turns a write failure into false, with the exception's text in failure, so the caller
    // returns -1.
    const auto send = [&](const QByteArray &bytes) {
        try {
            for (const char byte : bytes)
                written = line.writeByte(static_cast<quint8>(byte));
            return true;
        } catch (const std::exception &e) {
            if (failure)
                *failure = errorText(e);
        } catch (...) {
        }
        return false;
    };

    QByteArray bytes;
    try {
        CompletePaket(paket, kRequestStart);
        bytes = PaketToStream(paket);
    } catch (const std::exception &e) {
        if (failure)
            *failure = errorText(e);
        return -1;
    }
    // The frame goes out without its stop byte first, so beforeLastByte runs before the terminal
    // holds the whole request.
    if (!send(bytes.chopped(1)))
        return -1;
    if (beforeLastByte)
        beforeLastByte();
    if (!send(bytes.right(1)))
        return -1;
    if (written < 1 && failure)
        *failure = QStringLiteral("WriteFile function failed (0 bytes written)");
    return static_cast<qint32>(written);
}

qint32 ReceivePaket(TPaket &paket, SerialLine &line, const ReceiveBounds &bounds,
                    const MonotonicClock &clock)
{
    // The start byte must come within one bound of the call, however much
    // noise comes before it; once the frame runs, each byte gets its own.
    const MonotonicClock::time_point startDeadline = clock.now() + bounds.firstByte;
    FrameDecoder decoder;
    bool stopping = false;
    for (;;) {
        quint8 byte = 0;
        while (line.readByte(byte) == 1) {
            if (decoder.feed(byte)) {
                paket = decoder.paket();
                return paket.Code;
            }
        }

        // Rounded up, so time that is still left never becomes a zero-millisecond wait.
        auto bound = std::chrono::ceil<std::chrono::milliseconds>(startDeadline - clock.now());
        // A started frame waits betweenBytes for each byte, even after a cancel, so a frame
        // already on its way can still complete.
        if (decoder.started())
            bound = bounds.betweenBytes;
        else if (stopping)
            bound = std::min(bound, bounds.betweenBytes);
        // When no time is left, this counts as a timeout without waiting on the line.
        const SerialLine::Wait wait = bound.count() > 0 ? line.waitForData(bound)
                                                        : SerialLine::Wait::TimedOut;
        if (wait == SerialLine::Wait::Cancelled) {
            // A cancel does not end reception at once. Reading goes on until the line is silent
            // for one bound, and then ReceptionCancelled is thrown.
            stopping = true;
            continue;
        }
        if (wait == SerialLine::Wait::TimedOut && stopping)
            throw ZvError(Text::ReceptionCancelled);
        if (wait == SerialLine::Wait::TimedOut) {
            throw ZvError(decoder.started() ? Text::TerminalUnfinished : Text::TerminalSilent);
        }
    }
}

void DownloadRecords(SerialLine &line, const std::function<void(const QString &)> &onRecord,
                     const std::function<void()> &settle, const ReceiveBounds &bounds,
                     const MonotonicClock &clock)
{
    TPaket paket;
    bool handedOver = false;
    // Runs before the last byte of every request that follows a handed-over record; the first
    // request has nothing to settle.
    const auto settleHandedOver = [&] {
        if (handedOver && settle)
            settle();
    };
    for (;;) {
        // paket still holds the last response, so Code and Data are set anew for each request.
        paket.Code = kRecordRequest;
        paket.Data.clear();
        QString failure;
        if (SendPaket(paket, line, &failure, settleHandedOver) < 1)
            throw ZvError(ErrorKind::Port, failure);
        // Any Code but kRecordFollows, kNoRecordLeft included, ends the download without an error.
        if (ReceivePaket(paket, line, bounds, clock) != kRecordFollows)
            return;
        onRecord(PaketToText(paket));
        handedOver = true;
    }
}
