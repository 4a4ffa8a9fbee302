#pragma once

#include "core/texts.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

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
    // Feeds `bytes` up to the one that completes the frame; returns how
    // many it took, all of them when the frame is not complete yet. Throws
    // as feed(quint8) does.
    qsizetype feed(QByteArrayView bytes);
    bool complete() const { return m_complete; }
    bool started() const { return !m_buffer.isEmpty(); }
    // The completed frame's fields.
    TPaket paket() const;

private:
    QByteArray m_buffer;
    qint64 m_length = 0;
    bool m_complete = false;
};

// What a response that stopped coming amounts to: a terminal that did not
// answer at all, or one that did not finish its frame.
Text unansweredText(const FrameDecoder &decoder);
