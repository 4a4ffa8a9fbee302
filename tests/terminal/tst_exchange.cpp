#include "core/error.h"
#include "support/fake_serial_line.h"
#include "terminal/paket.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray kRequest = QByteArray::fromHex("06020000000a01304303");
const QByteArray kRecordResponse =
    QByteArray::fromHex("08020000001a0100" "1e2d080f030007000102000004d20000" "ab03");

// The line opened, as the collection cycle hands it over.
struct OpenLine : FakeSerialLine
{
    OpenLine() { open(PortSettings{}); }
};

// The text of the error that ends the reception, empty when a frame came.
QString receiveError(FakeSerialLine &line, const ReceiveBounds &bounds = {})
{
    TPaket paket;
    try {
        ReceivePaket(paket, line, bounds, line.clock());
    } catch (const ZvError &e) {
        return e.text();
    }
    return {};
}

TPaket recordRequest()
{
    TPaket paket;
    paket.Code = kRecordRequest;
    return paket;
}

} // namespace

class TestExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestGoesOutByteByByte()
    {
        OpenLine line;
        TPaket paket = recordRequest();
        QCOMPARE(SendPaket(paket, line), 1);
        QCOMPARE(line.written(), kRequest);
        QCOMPARE(paket.Length, 10);
        QCOMPARE(paket.Checksum, quint8(0x43));
    }

    void sendResultIsTheLastWrite_data()
    {
        QTest::addColumn<int>("failingByte");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("failure");
        QTest::newRow("last byte raises") << 9 << "WriteFile function failed (x)" << -1
                                          << "WriteFile function failed (x)";
        QTest::newRow("first byte raises") << 0 << "WriteFile function failed (x)" << -1
                                           << "WriteFile function failed (x)";
        QTest::newRow("last byte not sent") << 9 << QString() << 0
                                            << "WriteFile function failed (0 bytes written)";
        QTest::newRow("earlier short write is not looked at") << 3 << QString() << 1 << QString();
    }

    void sendResultIsTheLastWrite()
    {
        QFETCH(int, failingByte);
        QFETCH(QString, error);
        QFETCH(int, result);
        QFETCH(QString, failure);
        OpenLine line;
        line.failWriteAt(failingByte, error);
        TPaket paket = recordRequest();
        QString reported;
        QCOMPARE(SendPaket(paket, line, &reported), result);
        QCOMPARE(reported, failure);
    }

    // The work before the last byte (the journal's wait for the disk) is
    // done before the terminal can answer; when it fails, the request stays
    // incomplete and the failure is the caller's.
    void beforeLastByteRunsWhileTheRequestIsIncomplete()
    {
        OpenLine line;
        TPaket paket = recordRequest();
        QByteArray seen;
        QCOMPARE(SendPaket(paket, line, nullptr, [&] { seen = line.written(); }), 1);
        QCOMPARE(seen, kRequest.chopped(1));
        QCOMPARE(line.written(), kRequest);

        OpenLine failing;
        paket = recordRequest();
        QVERIFY_THROWS_EXCEPTION(ZvError, SendPaket(paket, failing, nullptr, [] {
            throw ZvError(ErrorKind::File, QStringLiteral("disk full"));
        }));
        QCOMPARE(failing.written(), kRequest.chopped(1));
    }

    // A download settles each record before the terminal may hand out the
    // next one, and settles nothing before the first request.
    void downloadSettlesEachRecordBeforeTheNext()
    {
        OpenLine line;
        line.respondAfterWrites(kRecordResponse);
        line.respondAfterWrites(kRecordResponse);
        line.respondAfterWrites(FrameBytes(kResponseStart, kNoRecordLeft));
        QStringList events;
        DownloadRecords(
            line, [&](const QString &) { events << QStringLiteral("record"); },
            [&] { events << QStringLiteral("settle at %1").arg(line.written().size()); },
            {}, line.clock());
        QCOMPARE(events, (QStringList{"record", "settle at 19", "record", "settle at 29"}));
    }

    void sendOnAClosedLineGivesMinusOne()
    {
        FakeSerialLine line;
        TPaket paket = recordRequest();
        QCOMPARE(SendPaket(paket, line), -1);
    }

    void exchangeOverwritesTheRequest()
    {
        OpenLine line;
        line.respondAfterWrites(kRecordResponse);
        TPaket paket = recordRequest();
        QCOMPARE(SendPaket(paket, line), 1);
        QCOMPARE(ReceivePaket(paket, line), 0);
        QCOMPARE(paket.Start, kResponseStart);
        QCOMPARE(paket.Length, 26);
        QCOMPARE(paket.Data, kRecordResponse.mid(8, 16));
        QCOMPARE(paket.Checksum, quint8(0xab));
    }

    // Bytes that arrive over several waits, with noise and frame bytes that
    // look like start and stop bytes.
    void receivesAcrossWaits_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("dataSize");

        QTest::newRow("byte by byte") << [] {
            QList<QByteArray> chunks;
            for (const char byte : kRecordResponse)
                chunks.append(QByteArray(1, byte));
            return chunks;
        }() << 0 << 16;
        QTest::newRow("noise, 0x03 among it, before the start")
            << QList<QByteArray>{"\x03\x03", "\xff\x03", QByteArray::fromHex("08020000000a01ff0003")}
            << 255 << 0;
        QTest::newRow("0x03 inside the frame")
            << QList<QByteArray>{QByteArray::fromHex("08020000001a0100030303"),
                                 QByteArray::fromHex("03030303030303030303030303" "0003")}
            << 0 << 16;
    }

    void receivesAcrossWaits()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(int, code);
        QFETCH(int, dataSize);
        OpenLine line;
        for (const QByteArray &chunk : chunks)
            line.feedOnWait(chunk);
        TPaket paket;
        QCOMPARE(ReceivePaket(paket, line), code);
        QCOMPARE(paket.Data.size(), dataSize);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<QString>("error");

        QTest::newRow("silent terminal") << QByteArray() << "Terminal ne odgovara!";
        QTest::newRow("noise only") << QByteArray("\x01\x03\x05") << "Terminal ne odgovara!";
        QTest::newRow("stops inside the frame")
            << kRecordResponse.left(12) << "Terminal nije zavrsio odgovor!";
        QTest::newRow("no stop byte") << kRecordResponse.left(25) << "Terminal nije zavrsio odgovor!";
        QTest::newRow("last counted byte is not 0x03")
            << kRecordResponse.left(25) + "\x04\x03" << "Odgovor terminala nije ispravno zavrsen!";
        // A line that keeps talking after such a byte must not hold the
        // download for as long as it talks.
        QTest::newRow("endless bytes after the last counted one")
            << kRecordResponse.left(25) + QByteArray(4096, '\x55') << "Odgovor terminala nije ispravno zavrsen!";
        QTest::newRow("Length 9") << QByteArray::fromHex("0802000000090105000003") << "Range check error";
        QTest::newRow("Length far too big")
            << QByteArray::fromHex("08020000ffff") << "Range check error";
    }

    void failures()
    {
        QFETCH(QByteArray, incoming);
        QFETCH(QString, error);
        OpenLine line;
        line.feed(incoming);
        QCOMPARE(receiveError(line), error);
    }

    void eachWaitUsesItsBound()
    {
        OpenLine line;
        line.feedOnWait(kRecordResponse.left(5));
        line.feedOnWait(kRecordResponse.mid(5));
        TPaket paket;
        QCOMPARE(ReceivePaket(paket, line, ReceiveBounds{3000ms, 500ms}, line.clock()), 0);
        QCOMPARE(line.waits(), (QList<std::chrono::milliseconds>{3000ms, 500ms}));
    }

    // Noise that never stops must not hold the wait for the start byte open:
    // each wait gets what is left of the one bound, and none is left after
    // the fifth.
    void noiseDoesNotExtendTheStartBound()
    {
        OpenLine line;
        line.setWaitCost(10ms);
        for (int i = 0; i < 100; ++i)
            line.feedOnWait("\x01");
        QCOMPARE(receiveError(line, ReceiveBounds{50ms, 500ms}), QStringLiteral("Terminal ne odgovara!"));
        QCOMPARE(line.waits(), (QList<std::chrono::milliseconds>{50ms, 40ms, 30ms, 20ms, 10ms}));
    }

    void portErrorsPassThrough_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("read error") << "ReadFile function failed (Input/output error)";
    }

    void portErrorsPassThrough()
    {
        QFETCH(QString, error);
        OpenLine line;
        line.failRead(error);
        line.feedOnWait(kRecordResponse);
        QCOMPARE(receiveError(line), error);
    }

    // The terminal has handed out the record of a response already on its
    // way, so a stop lets that response complete: each byte, the first
    // included, is waited for within the between-bytes bound only.
    void stopFinishesTheFrameInFlight_data()
    {
        QTest::addColumn<QByteArray>("first");    // there before the stop
        QTest::addColumn<QByteArray>("rest");     // arrives during the next wait
        QTest::addColumn<QString>("error");
        QTest::newRow("response not started") << QByteArray() << kRecordResponse << QString();
        QTest::newRow("response half in") << kRecordResponse.left(12) << kRecordResponse.mid(12)
                                          << QString();
        QTest::newRow("silent terminal") << QByteArray() << QByteArray()
                                         << "Prijem podataka prekinut!";
        QTest::newRow("response stops half-way") << kRecordResponse.left(12) << QByteArray()
                                                 << "Prijem podataka prekinut!";
    }

    void stopFinishesTheFrameInFlight()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(QString, error);
        OpenLine line;
        line.feed(first);
        line.cancelWait();
        if (!rest.isEmpty())
            line.feedOnWait(rest);

        TPaket paket;
        QString text;
        try {
            QCOMPARE(ReceivePaket(paket, line, ReceiveBounds{3000ms, 500ms}), 0);
            QCOMPARE(paket.Data, kRecordResponse.mid(8, 16));
        } catch (const ZvError &e) {
            text = e.text();
        }
        QCOMPARE(text, error);
        const auto waits = line.waits();
        QCOMPARE(waits.size(), 2);
        QCOMPARE(waits.last(), 500ms);
    }
};

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
