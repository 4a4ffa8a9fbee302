/*
 * Builds and parses frames of the terminal protocol. CompletePaket sets the fixed bytes and Length
 * and then the checksum, which covers them. PaketToStream writes the fields in wire order, and
 * FrameBytes chains the two. FrameDecoder collects a response one byte at a time, reading Length
 * from the buffer as it arrives. paket() then cuts the finished buffer back into fields.
 */
#include "terminal/paket.h"

#include "core/error.h"

namespace {

void appendLength(QByteArray &bytes, qint32 length)
{
    // Big-endian: a Length of 10 becomes the bytes 00 00 00 0A.
    const auto value = static_cast<quint32>(length);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace

quint8 PaketChecksum(const TPaket &paket)
{
    QByteArray head;
    appendLength(head, paket.Length);
    // For a record request with no data the sum is 0x06 + 0x02 + 0x0A (the only non-zero Length
    // byte) + 0x01 + 0x30 = 0x43, giving the frame 06 02 00 00 00 0A 01 30 43 03.
    unsigned sum = paket.Start + paket.Head1 + paket.Head6 + paket.Code;
    for (const char byte : head + paket.Data)
        sum += static_cast<quint8>(byte);
    return static_cast<quint8>(sum & 0xFF);
}

QByteArray PaketToStream(const TPaket &paket)
{
    QByteArray bytes;
    bytes.reserve(paket.Data.size() + kMinFrameLength);
    bytes.append(static_cast<char>(paket.Start));
    bytes.append(static_cast<char>(paket.Head1));
    appendLength(bytes, paket.Length);
    bytes.append(static_cast<char>(paket.Head6));
    bytes.append(static_cast<char>(paket.Code));
    bytes.append(paket.Data);
    bytes.append(static_cast<char>(paket.Checksum));
    bytes.append(static_cast<char>(paket.Stop));
    return bytes;
}

void CompletePaket(TPaket &paket, quint8 start)
{
    paket.Start = start;
    paket.Head1 = kFrameHead1;
    // Length counts the whole frame: no data gives 10, and 16 data bytes give 26.
    paket.Length = static_cast<qint32>(paket.Data.size()) + kMinFrameLength;
    paket.Head6 = kFrameHead6;
    paket.Stop = kFrameStop;
    // Taken last, because the sum covers Length and the fixed bytes set above.
    paket.Checksum = PaketChecksum(paket);
}

QByteArray FrameBytes(quint8 start, quint8 code, const QByteArray &data)
{
    TPaket paket;
    paket.Code = code;
    paket.Data = data;
    CompletePaket(paket, start);
    return PaketToStream(paket);
}

bool FrameDecoder::feed(quint8 byte)
{
    if (m_complete)
        return true;
    // Noise before the start byte is never buffered, so started() stays false through it.
    if (m_buffer.isEmpty() && byte != kResponseStart)
        return false;

    m_buffer.append(static_cast<char>(byte));
    const qsizetype count = m_buffer.size();
    // Counts 3 to 6 are the four Length bytes, shifted in most significant first.
    if (count >= 3 && count <= 6) {
        m_length = (m_length << 8) | byte;
        if (count == 6 && (m_length < kMinFrameLength || m_length > kMaxFrameLength))
            throw ZvError(Text::FrameLengthImpossible);
    }
    // The count > 6 test keeps a partly read Length from matching. With Length 26 the frame ends
    // on the 26th byte, which must be the stop byte.
    if (count > 6 && count == m_length) {
        // Every later byte would only lengthen a frame that can no longer
        // end, for as long as the line keeps talking.
        if (byte != kFrameStop)
            throw ZvError(Text::FrameUnterminated);
        m_complete = true;
    }
    return m_complete;
}

qsizetype FrameDecoder::feed(QByteArrayView bytes)
{
    for (qsizetype at = 0; at < bytes.size(); ++at) {
        // Stops at the completing byte, so any bytes after it stay with the caller.
        if (feed(static_cast<quint8>(bytes[at])))
            return at + 1;
    }
    return bytes.size();
}

TPaket FrameDecoder::paket() const
{
    const auto at = [this](qsizetype index) { return static_cast<quint8>(m_buffer.at(index)); };
    TPaket paket;
    paket.Start = at(0);
    paket.Head1 = at(1);
    paket.Length = static_cast<qint32>(m_length);
    paket.Head6 = at(6);
    paket.Code = at(7);
    // Data runs from index 8 up to the checksum: a Length of 26 gives 16 bytes.
    paket.Data = m_buffer.mid(8, m_length - kMinFrameLength);
    paket.Checksum = at(m_length - 2);
    paket.Stop = at(m_length - 1);
    return paket;
}

Text unansweredText(const FrameDecoder &decoder)
{
    return decoder.started() ? Text::TerminalUnfinished : Text::TerminalSilent;
}
