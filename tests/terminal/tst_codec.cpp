/*
 * Tests the terminal codec: building frames with CompletePaket and PaketToStream, decoding them
 * byte by byte with FrameDecoder, and rendering a record's data as text with PaketToText, plus
 * PadLeft. Errors are compared by message through errorOf. Because decodeAll throws its own
 * message, a frame that never completes stays distinct from one the decoder refuses.
 */
#include "core/error.h"
#include "terminal/paket.h"
#include "terminal/record_line.h"
#include "support/error_of.h"

#include <QTest>

namespace {

// Feeds bytes one at a time and returns the first frame feed() reports complete. Any bytes after
// that frame are never fed.
TPaket decodeAll(const QByteArray &bytes)
{
    FrameDecoder decoder;
    for (const char byte : bytes) {
        if (decoder.feed(static_cast<quint8>(byte)))
            return decoder.paket();
    }
    // If the decoder merely waited for more bytes, this message, not "Range check error", would
    // reach the test.
    throw ZvError(ErrorKind::Terminal, QStringLiteral("incomplete"));
}

// Takes hex text, not raw bytes: 32 hex digits give 16 data bytes, and 26 digits give 13.
TPaket record(const QByteArray &hex)
{
    TPaket paket;
    paket.Data = QByteArray::fromHex(hex);
    return paket;
}

} // namespace

class TestCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The one request the terminal understands, as its manual gives it.
    void requestBytes()
    {
        TPaket request;
        request.Code = kRecordRequest;
        CompletePaket(request, kRequestStart);
        // Without data, the frame is framing alone, so Length is 10, the number of bytes on the
        // wire.
        QCOMPARE(request.Length, 10);
        QCOMPARE(request.Checksum, quint8(0x43));
        QCOMPARE(PaketToStream(request).toHex(' '), QByteArray("06 02 00 00 00 0a 01 30 43 03"));
    }

    void streamWritesLengthBigEndianAndPayloadInOrder()
    {
        TPaket paket;
        paket.Start = 0x08;
        paket.Length = 0x01020304;
        paket.Code = 0xFF;
        paket.Data = QByteArray::fromHex("aabb");
        paket.Checksum = 0x77;
        paket.Stop = 0x03;
        // The layout is start, a byte left unset (00), four Length bytes high first, two Code
        // bytes, data, checksum and stop, which makes 12 bytes for 2 of data.
        QCOMPARE(PaketToStream(paket).toHex(' '),
                 QByteArray("08 00 01 02 03 04 00 ff aa bb 77 03"));
    }

    void decodesFrames_data()
    {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("checksum");

        QTest::newRow("empty response completes after its tenth byte")
            << QByteArray::fromHex("08ee0000000aee05cc03") << 5 << QByteArray() << 0xcc;
        // Bytes before the first start byte are dropped, even ones that look like a stop byte or a
        // length.
        QTest::newRow("noise with 0x03 before the start byte is dropped")
            << QByteArray::fromHex("0303ff000a08020000000a0101aa03") << 1 << QByteArray() << 0xaa;
        QTest::newRow("record response with 0x03 and 0x08 inside")
            << QByteArray::fromHex("08020000001a0100" "1e2d0803030700070102000003d20000" "5503")
            << 0 << QByteArray::fromHex("1e2d0803030700070102000003d20000") << 0x55;
        // int(paket.Code) must give 255, not a negative value.
        QTest::newRow("Code 0xFF is returned as 255")
            << QByteArray::fromHex("08020000000a01ff0003") << 255 << QByteArray() << 0x00;
        QTest::newRow("wrong checksum is accepted")
            << QByteArray::fromHex("08020000000a0101ee03") << 1 << QByteArray() << 0xee;
    }

    void decodesFrames()
    {
        QFETCH(QByteArray, wire);
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(int, checksum);

        const TPaket paket = decodeAll(wire);
        QCOMPARE(int(paket.Code), code);
        QCOMPARE(paket.Data, data);
        QCOMPARE(int(paket.Checksum), checksum);
        QCOMPARE(paket.Stop, kFrameStop);
        // Length counts the whole frame: the data plus 10 bytes of framing.
        QCOMPARE(paket.Length, qint32(paket.Data.size() + 10));
    }

    void stopByteCountsOnlyAtTheAnnouncedLength()
    {
        // A 26-byte frame whose payload holds 0x03 at frame offset 10.
        const QByteArray wire = QByteArray::fromHex("08020000001a0100" "1e2d0308030700070102000004d20000" "4403");
        FrameDecoder decoder;
        // The loop feeds every byte but the last, and none of them may complete the frame,
        // including the 0x03 at offset 10.
        for (qsizetype i = 0; i + 1 < wire.size(); ++i)
            QVERIFY2(!decoder.feed(static_cast<quint8>(wire.at(i))), qPrintable(QString::number(i)));
        // Only the 26th byte, as announced by Length 0x1a, completes the frame.
        QVERIFY(decoder.feed(kFrameStop));
        const TPaket paket = decoder.paket();
        // Data starts after the 8-byte header and runs 26 minus 10, that is 16 bytes.
        QCOMPARE(paket.Data, wire.mid(8, 16));
        QCOMPARE(paket.Checksum, quint8(0x44));
    }

    void impossibleLengthIsARangeError_data()
    {
        QTest::addColumn<QByteArray>("wire");
        // Lengths 7 to 9 are shorter than the 10 bytes framing alone needs.
        QTest::newRow("7") << QByteArray::fromHex("080200000007010503");
        QTest::newRow("8") << QByteArray::fromHex("08020000000801050003");
        QTest::newRow("9") << QByteArray::fromHex("0802000000090105000003");
        // These rows end right after the Length bytes, so the refusal must come as soon as the
        // Length is read.
        QTest::newRow("0") << QByteArray::fromHex("080200000000");
        // Read as a signed 32-bit value, ff ff ff 00 is negative.
        QTest::newRow("negative") << QByteArray::fromHex("0802ffffff00");
        // 0x401 is one above the 0x400 that largestLengthIsAccepted announces.
        QTest::newRow("above the maximum") << QByteArray::fromHex("080200000401");
    }

    void impossibleLengthIsARangeError()
    {
        QFETCH(QByteArray, wire);
        QCOMPARE(errorOf([&] { decodeAll(wire); }), QStringLiteral("Range check error"));
    }

    void largestLengthIsAccepted()
    {
        QByteArray wire = QByteArray::fromHex("0802000004000100");
        // The data is all 0x03 bytes, so no stop byte before the announced length may end the
        // frame.
        wire.append(QByteArray(kMaxFrameLength - 10, '\x03'));
        wire.append("\x00\x03", 2);
        QCOMPARE(decodeAll(wire).Data.size(), kMaxFrameLength - 10);
    }

    void padLeft_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pad");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("result");
        QTest::newRow("one digit") << "5" << "0" << 2 << "05";
        QTest::newRow("wide enough") << "12" << "0" << 2 << "12";
        QTest::newRow("wider") << "123" << "0" << 2 << "123";
        QTest::newRow("empty text") << "" << "0" << 2 << "00";
        // The whole pad is prepended until the width is reached: 7, then ab7, then abab7, which
        // overshoots the width.
        QTest::newRow("long pad overshoots") << "7" << "ab" << 4 << "abab7";
        // An empty pad cannot lengthen the text, so the text comes back unchanged.
        QTest::newRow("empty pad") << "7" << "" << 4 << "7";
    }

    void padLeft()
    {
        QFETCH(QString, text);
        QFETCH(QString, pad);
        QFETCH(int, width);
        QFETCH(QString, result);
        QCOMPARE(PadLeft(text, pad, width), result);
    }

    void recordLine_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("line");

        QTest::newRow("arrival with F2")
            << QByteArray("1e2d080f030007000102000004d20000")
            << "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F2]";
        QTest::newRow("year 0 and largest user")
            << QByteArray("00000001010000000000ffffffff0000")
            << "01.01.2000 00:00:00 - UserID: 4294967295 / Normal - DENIED";
        QTest::newRow("year 9 and user 0")
            << QByteArray("3b3b171f0c0009001003000000000000")
            << "31.12.2009 23:59:59 - UserID: 0 / Forced Open - DENIED [F3]";
        QTest::newRow("invalid time zone")
            << QByteArray("0000000101000a000200000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 / Normal - OK [invalid time zone]";
        QTest::newRow("unknown event puts the key before the error text")
            << QByteArray("0000000101000a000301000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 [F1] / Greska pri citanju podataka...";
        QTest::newRow("key 0 gives no suffix")
            << QByteArray("0000000101000a001100000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 / Forced Open - OK";
        QTest::newRow("key 4 gives no suffix")
            << QByteArray("0000000101000a002104000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 / Forced Close - OK";
        QTest::newRow("the other forced events")
            << QByteArray("0000000101000a001203000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 / Forced Open - OK [invalid time zone] [F3]";
        QTest::newRow("forced close denied")
            << QByteArray("0000000101000a002000000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 / Forced Close - DENIED";
        QTest::newRow("forced close invalid time zone")
            << QByteArray("0000000101000a002200000000070000")
            << "01.01.2010 00:00:00 - UserID: 7 / Forced Close - OK [invalid time zone]";
        // A last time field of 100 is printed with three digits rather than cut to two, which
        // makes the line one character longer.
        QTest::newRow("values of 100 and more shift the line")
            << QByteArray("64000001010063000100000000010000")
            << "01.01.2099 00:00:100 - UserID: 1 / Normal - OK";
        // 14 bytes is the shortest data PaketToText accepts; shortRecordIsRefused refuses 13 and
        // 0.
        QTest::newRow("exactly 14 bytes are enough")
            << QByteArray("0000000101000a0001000000000c")
            << "01.01.2010 00:00:00 - UserID: 12 / Normal - OK";
    }

    void recordLine()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, line);
        const TPaket paket = record(data);
        QCOMPARE(PaketToText(paket), line);
    }

    void shortRecordIsRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        // 26 hex digits make 13 data bytes, one short of the 14 accepted above.
        QTest::newRow("13 bytes") << QByteArray("0000000101000a000100000000");
    }

    void shortRecordIsRefused()
    {
        QFETCH(QByteArray, data);
        const TPaket paket = record(data);
        QCOMPARE(errorOf([&] { PaketToText(paket); }),
                 QStringLiteral("Zapis sa terminala je neispravan!"));
    }
};

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
