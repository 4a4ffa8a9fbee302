// Bytes on the line, as a terminal or a noisy cable may send them, go
// through the frame decoder as the download feeds it, in the pieces they
// arrive in. A frame that completes must be exactly the bytes it was read
// from, and a failure (or the silence after the last piece) must be the
// one those bytes call for.
//
// Input: one byte that cuts the rest into pieces of that many bytes, each
// a delivery of its own (0: everything arrives at once), then the bytes.

#include "fuzz_check.h"
#include "terminal/paket.h"

#include "core/error.h"

#include <algorithm>

namespace {

struct Outcome
{
    QByteArray frame;   // the frame's bytes when one completes
    QString error;      // else the failure's text
};

// The response the bytes hold, worked out from the frame layout alone.
Outcome expectedOutcome(const QByteArray &bytes)
{
    const qsizetype start = bytes.indexOf(static_cast<char>(kResponseStart));
    if (start < 0)
        return {{}, QStringLiteral("Terminal ne odgovara!")};
    const QByteArray frame = bytes.mid(start);
    constexpr qsizetype lengthEnd = 6;   // Start, Head1, four bytes of Length
    if (frame.size() < lengthEnd)
        return {{}, QStringLiteral("Terminal nije zavrsio odgovor!")};
    qint64 length = 0;
    for (qsizetype i = 2; i < lengthEnd; ++i)
        length = (length << 8) | static_cast<quint8>(frame.at(i));
    if (length < kMinFrameLength || length > kMaxFrameLength)
        return {{}, QStringLiteral("Range check error")};
    if (frame.size() < length)
        return {{}, QStringLiteral("Terminal nije zavrsio odgovor!")};
    if (static_cast<quint8>(frame.at(length - 1)) != kFrameStop)
        return {{}, QStringLiteral("Odgovor terminala nije ispravno zavrsen!")};
    return {frame.left(length), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    qsizetype piece = data[0];
    const QByteArray bytes = inputBytes(data + 1, size - 1);

    if (piece == 0)
        piece = bytes.size();

    const Outcome expected = expectedOutcome(bytes);
    FrameDecoder decoder;
    try {
        for (qsizetype at = 0; at < bytes.size() && !decoder.complete(); at += piece)
            decoder.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        if (!decoder.complete()) {
            const QString silence = operatorText(unansweredText(decoder));
            expect(silence == expected.error, "the silence is not the one the bytes call for",
                   silence + QStringLiteral(" instead of ") + expected.error);
            return 0;
        }
        const TPaket paket = decoder.paket();
        expect(expected.error.isEmpty(), "a frame completed where the bytes make none",
               QString::fromLatin1(PaketToStream(paket).toHex(' ')));
        expect(PaketToStream(paket) == expected.frame, "the frame differs from its bytes",
               QString::fromLatin1(PaketToStream(paket).toHex(' ')));
    } catch (const ZvError &e) {
        expect(e.text() == expected.error, "the failure is not the one the bytes call for",
               e.text() + QStringLiteral(" instead of ") + expected.error);
    }
    return 0;
}
