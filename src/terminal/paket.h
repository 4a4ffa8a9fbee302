#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>

class SerialLine;

// One frame of the terminal protocol, request or response. On the wire:
// Start, Head1, Length (4 bytes, big-endian), Head6, Code, Data, Checksum,
// Stop; Length counts the whole frame, so Data holds Length - 10 bytes.
struct TPaket
{
    quint8 Start = 0;
    quint8 Head1 = 0;
    qint32 Length = 0;
    quint8 Head6 = 0;
    quint8 Code = 0;
    QByteArray Data;
    quint8 Checksum = 0;
    quint8 Stop = 0;
};

inline constexpr quint8 kRequestStart = 0x06;
inline constexpr quint8 kResponseStart = 0x08;
// Head1 and Head6 are the same in every frame, either way.
inline constexpr quint8 kFrameHead1 = 0x02;
inline constexpr quint8 kFrameHead6 = 0x01;
inline constexpr quint8 kFrameStop = 0x03;
// The request's Code: "the next record, please".
inline constexpr quint8 kRecordRequest = 0x30;
// Response Codes: a record follows in Data, or none is left.
inline constexpr quint8 kRecordFollows = 0;
inline constexpr quint8 kNoRecordLeft = 1;
// A frame without payload; anything shorter cannot be parsed.
inline constexpr qint32 kMinFrameLength = 10;
// Far above the 26 bytes of a record response, so that a corrupt Length
// fails at once instead of waiting for bytes that never come.
inline constexpr qint32 kMaxFrameLength = 1024;

// Low 8 bits of the sum of every byte before the checksum, with Length
// taken as its four wire bytes.
quint8 PaketChecksum(const TPaket &paket);

// The frame's fields as wire bytes, in order.
QByteArray PaketToStream(const TPaket &paket);

// Fills in every field around Code and Data for a frame that begins with
// `start` (kRequestStart or kResponseStart): the fixed bytes, Length and
// Checksum.
void CompletePaket(TPaket &paket, quint8 start);

// The wire bytes of a complete frame with `code` and `data`.
QByteArray FrameBytes(quint8 start, quint8 code, const QByteArray &data = {});

// Turns a byte stream into one response frame. Everything before the start
// byte is dropped; after it every byte belongs to the frame until the stop
// byte lands exactly on the announced Length. No I/O, no clock.
class FrameDecoder
{
public:
    // True when this byte completed the frame. Throws
    // ZvError(Text::FrameLengthImpossible) as soon as the announced Length cannot make a frame, and
    // another ZvError when the byte at that Length is not the stop byte.
    bool feed(quint8 byte);
    bool started() const { return !m_buffer.isEmpty(); }
    // The completed frame's fields.
    TPaket paket() const;

private:
    QByteArray m_buffer;
    qint64 m_length = 0;
    bool m_complete = false;
};

inline constexpr std::chrono::milliseconds kFirstByteBound{3000};
inline constexpr std::chrono::milliseconds kBetweenBytesBound{500};

// How long ReceivePaket waits: for the start byte of the response, and for
// each further byte once the frame has started. At 19200 baud a byte takes
// about half a millisecond, so both leave the terminal ample time.
struct ReceiveBounds
{
    std::chrono::milliseconds firstByte = kFirstByteBound;
    std::chrono::milliseconds betweenBytes = kBetweenBytesBound;
};

// Completes `paket` as a request (Code and Data are the caller's) and writes
// it one byte per call. Returns what the last write reported (1 sent, 0 not
// sent), or -1 when a write failed; port failures never throw. Below 1,
// `failure` (when given) receives the port's text of what went wrong.
//
// `beforeLastByte` (when given) runs once every byte but the last is on its
// way. The terminal acts on a request only once it is whole, so work done
// there is finished before the terminal can answer, while the line is busy
// carrying the other bytes. What it raises passes through, and the last
// byte then stays unsent.
qint32 SendPaket(TPaket &paket, SerialLine &line, QString *failure = nullptr,
                 const std::function<void()> &beforeLastByte = {});

// Waits for one complete response, fills every field of `paket` from it and
// returns its Code. A cancelled wait (a stop) still lets the response in
// flight complete, for the terminal has handed its record out already: from
// then on each byte, the first included, gets the between-bytes bound, and
// when that passes the reception fails as stopped. Port errors pass
// through; a bound that passes or an impossible Length raise ZvError. The
// bounds run on `clock`.
qint32 ReceivePaket(TPaket &paket, SerialLine &line, const ReceiveBounds &bounds = {},
                    const MonotonicClock &clock = steadyClock());

// A download: asks for one record after the other until the terminal has
// none left, and hands each record line to `onRecord` as it arrives, before
// the next request; `onRecord` may raise to end the download there. `settle`
// (when given) runs after a record was handed over and before the terminal
// can hand out the next one: it is the request's `beforeLastByte`, so it
// overlaps the bytes on the wire. A request that cannot be sent raises
// ZvError with the port's text, other failures raise as ReceivePaket's do;
// the lines handed over before stay handed over.
void DownloadRecords(SerialLine &line, const std::function<void(const QString &)> &onRecord,
                     const std::function<void()> &settle = {},
                     const ReceiveBounds &bounds = {},
                     const MonotonicClock &clock = steadyClock());
