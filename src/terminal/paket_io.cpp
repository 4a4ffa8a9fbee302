#include "terminal/paket.h"

#include "core/error.h"
#include "terminal/record_line.h"
#include "terminal/serial_line.h"

#include <algorithm>
#include <chrono>

qint32 SendPaket(TPaket &paket, SerialLine &line, QString *failure)
{
    try {
        CompletePaket(paket, kRequestStart);

        // Only the last byte's count is the result: the terminal answers
        // once the whole frame is in, so that byte decides the exchange.
        qint64 written = 0;
        for (const char byte : PaketToStream(paket))
            written = line.writeByte(static_cast<quint8>(byte));
        if (written < 1 && failure)
            *failure = QStringLiteral("WriteFile function failed (0 bytes written)");
        return static_cast<qint32>(written);
    } catch (const std::exception &e) {
        if (failure)
            *failure = errorText(e);
        return -1;
    } catch (...) {
        return -1;
    }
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

        auto bound = std::chrono::ceil<std::chrono::milliseconds>(startDeadline - clock.now());
        if (decoder.started())
            bound = bounds.betweenBytes;
        else if (stopping)
            bound = std::min(bound, bounds.betweenBytes);
        const SerialLine::Wait wait = bound.count() > 0 ? line.waitForData(bound)
                                                        : SerialLine::Wait::TimedOut;
        if (wait == SerialLine::Wait::Cancelled) {
            stopping = true;
            continue;
        }
        if (wait == SerialLine::Wait::TimedOut && stopping)
            throw ZvError(QStringLiteral("Prijem podataka prekinut!"));
        if (wait == SerialLine::Wait::TimedOut) {
            throw ZvError(decoder.started() ? QStringLiteral("Terminal nije zavrsio odgovor!")
                                            : QStringLiteral("Terminal ne odgovara!"));
        }
    }
}

void DownloadRecords(SerialLine &line, const std::function<void(const QString &)> &onRecord,
                     const ReceiveBounds &bounds, const MonotonicClock &clock)
{
    TPaket paket;
    for (;;) {
        paket.Code = kRecordRequest;
        paket.Data.clear();
        QString failure;
        if (SendPaket(paket, line, &failure) < 1)
            throw ZvError(failure);
        if (ReceivePaket(paket, line, bounds, clock) != kRecordFollows)
            return;
        onRecord(PaketToText(paket));
    }
}
