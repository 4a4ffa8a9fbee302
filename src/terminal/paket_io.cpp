#include "terminal/paket.h"

#include "core/error.h"
#include "terminal/record_line.h"
#include "terminal/serial_line.h"

#include <chrono>

qint32 SendPaket(TPaket &paket, SerialLine &line)
{
    try {
        CompletePaket(paket, kRequestStart);

        // Only the last byte's count is the result: the terminal answers
        // once the whole frame is in, so that byte decides the exchange.
        qint64 written = 0;
        for (const char byte : PaketToStream(paket))
            written = line.writeByte(static_cast<quint8>(byte));
        return static_cast<qint32>(written);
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
    for (;;) {
        quint8 byte = 0;
        while (line.readByte(byte) == 1) {
            if (decoder.feed(byte)) {
                paket = decoder.paket();
                return paket.Code;
            }
        }

        const auto bound = decoder.started()
            ? bounds.betweenBytes
            : std::chrono::ceil<std::chrono::milliseconds>(startDeadline - clock.now());
        const SerialLine::Wait wait = bound.count() > 0 ? line.waitForData(bound)
                                                        : SerialLine::Wait::TimedOut;
        if (wait == SerialLine::Wait::Cancelled)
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
        if (SendPaket(paket, line) < 1 || ReceivePaket(paket, line, bounds, clock) != kRecordFollows)
            return;
        onRecord(PaketToText(paket));
    }
}
