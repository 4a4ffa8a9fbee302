// The download's exchange with the terminal over a scripted line: what
// goes out, how responses are read from whatever bytes arrive, and how
// each bound ends a wait.

#include "core/error.h"
#include "support/fake_line.h"
#include "terminal/download.h"
#include "terminal/paket.h"
#include "terminal/record_line.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QByteArray kRequest = QByteArray::fromHex("06020000000a01304303");
const QByteArray kRecordResponse =
    QByteArray::fromHex("08020000001a0100" "1e2d080f030007000102000004d20000" "ab03");
const QByteArray kNothingLeft = FrameBytes(kResponseStart, kNoRecordLeft);

// Short bounds, far apart, so a test tells by the order of events which
// of them ended a wait.
const DownloadBounds kBounds{300ms, 100ms, 2000ms, 300ms};
const DownloadBounds kLongStart{5000ms, 100ms, 2000ms, 300ms};

QString recordText(const QByteArray &frame)
{
    FrameDecoder decoder;
    decoder.feed(frame);
    return PaketToText(decoder.paket());
}

// One download to its end, with the marks the test puts in between.
struct Run
{
    explicit Run(FakeLine &line, const DownloadBounds &bounds = kBounds)
        : download(line, bounds)
    {
        QObject::connect(&download, &Download::ended, [this](const QString &text) {
            events << QStringLiteral("ended");
            error = text;
        });
    }

    // Starts it and waits for its end; false when that did not come.
    bool run()
    {
        download.start(PortSettings{QStringLiteral("/dev/zv2"), QStringLiteral("COM2")},
                       [this](const QString &record) { records << record; });
        return QTest::qWaitFor([this] { return !download.isActive(); }, 10000);
    }

    // A mark in the events after `after`, unless the download ended first.
    void markAfter(std::chrono::milliseconds after)
    {
        QTimer::singleShot(after, &download, [this] { events << QStringLiteral("mark"); });
    }

    Download download;
    QStringList records;
    QString error;
    QStringList events;
};

} // namespace

class TestExchange : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void requestGoesOut()
    {
        FakeLine line;
        line.respondAfterWrites(kNothingLeft);
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(line.written(), kRequest);
        QCOMPARE(run.error, QString());
        QVERIFY(run.records.isEmpty());
        // The line stays open for the caller to close.
        QVERIFY(line.isOpen());
    }

    // A request goes out when the line has reported every byte written.
    void requestThatDoesNotGoOut_data()
    {
        QTest::addColumn<int>("failingByte");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reported");
        QTest::newRow("last byte raises") << 9 << "WriteFile function failed (x)"
                                          << "WriteFile function failed (x)";
        QTest::newRow("first byte raises") << 0 << "WriteFile function failed (x)"
                                           << "WriteFile function failed (x)";
        QTest::newRow("last byte not sent") << 9 << QString()
                                            << "WriteFile function failed (0 bytes written)";
        QTest::newRow("earlier byte not sent") << 3 << QString()
                                               << "WriteFile function failed (0 bytes written)";
    }

    void requestThatDoesNotGoOut()
    {
        QFETCH(int, failingByte);
        QFETCH(QString, error);
        QFETCH(QString, reported);
        FakeLine line;
        line.failWriteAt(failingByte, error);
        line.respondAfterWrites(kNothingLeft);
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(run.error, reported);
    }

    void recordsUntilNothingIsLeft()
    {
        FakeLine line;
        line.respondAfterWrites(kRecordResponse);
        line.respondAfterWrites(kRecordResponse);
        line.respondAfterWrites(kNothingLeft);
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(run.error, QString());
        QCOMPARE(run.records, QStringList(2, recordText(kRecordResponse)));
        QCOMPARE(line.written(), kRequest + kRequest + kRequest);
    }

    // Bytes that arrive in several pieces, with noise and frame bytes that
    // look like start and stop bytes.
    void receivesAcrossPieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<int>("records");

        QTest::newRow("byte by byte") << [] {
            QList<QByteArray> pieces;
            for (const char byte : kRecordResponse)
                pieces.append(QByteArray(1, byte));
            return pieces;
        }() << 1;
        QTest::newRow("noise, 0x03 among it, before the start")
            << QList<QByteArray>{"\x03\x03", "\xff\x03", QByteArray::fromHex("08020000000a01ff0003")}
            << 0;
        QTest::newRow("0x03 inside the frame")
            << QList<QByteArray>{QByteArray::fromHex("08020000001a0100030303"),
                                 QByteArray::fromHex("03030303030303030303030303" "0003")}
            << 1;
        // What follows a frame in the same piece begins the next response.
        QTest::newRow("two responses in one piece")
            << QList<QByteArray>{kRecordResponse + kNothingLeft} << 1;
    }

    void receivesAcrossPieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(int, records);
        FakeLine line;
        line.respondInPieces(pieces);
        if (records > 0 && pieces.size() > 1)
            line.respondAfterWrites(kNothingLeft);
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(run.error, QString());
        QCOMPARE(run.records.size(), records);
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
        FakeLine line;
        if (!incoming.isEmpty())
            line.respondAfterWrites(incoming);
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(run.error, error);
        QVERIFY(run.records.isEmpty());
    }

    // Once the frame has started, each further piece is waited for within
    // the between-bytes bound, not what is left of the first byte's.
    void startedFrameGetsTheBetweenBytesBound()
    {
        FakeLine line;
        line.respondAfterWrites(kRecordResponse.left(5));
        Run run(line, kLongStart);
        run.markAfter(2500ms);
        QVERIFY(run.run());
        QCOMPARE(run.error, QStringLiteral("Terminal nije zavrsio odgovor!"));
        QCOMPARE(run.events.first(), QStringLiteral("ended"));
    }

    // Noise that never stops must not hold the wait for the start byte open.
    void noiseDoesNotExtendTheStartBound()
    {
        FakeLine line;
        QTimer noise;
        QObject::connect(&noise, &QTimer::timeout, &line, [&line] { line.feed("\x01"); });
        line.respondAfterWrites("\x01");
        noise.start(10);
        Run run(line);
        QVERIFY(run.run());
        QVERIFY(noise.isActive());
        QCOMPARE(run.error, QStringLiteral("Terminal ne odgovara!"));
    }

    void lineFailuresPassThrough_data()
    {
        QTest::addColumn<int>("recordsFirst");
        QTest::newRow("read error on the first response") << 0;
        QTest::newRow("hang-up after a record") << 1;
    }

    void lineFailuresPassThrough()
    {
        QFETCH(int, recordsFirst);
        const QString error = QStringLiteral("ReadFile function failed COM2: Input/output error");
        FakeLine line;
        for (int i = 0; i < recordsFirst; ++i)
            line.respondAfterWrites(kRecordResponse);
        line.failAfterWrites(error);
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(run.error, error);
        QCOMPARE(run.records.size(), recordsFirst);
    }

    void portThatDoesNotOpen()
    {
        FakeLine line;
        line.failOpen(QStringLiteral("Unable to open com port COM2 (/dev/zv2): No such file or directory"));
        Run run(line);
        QVERIFY(run.run());
        QCOMPARE(run.error, QStringLiteral("Unable to open com port COM2 (/dev/zv2): No such file or directory"));
        QVERIFY(line.written().isEmpty());
    }

    // A line closed under the download without a reason of its own.
    void lineClosedUnderTheDownload()
    {
        FakeLine line;
        Run run(line, kLongStart);
        QObject::connect(&line, &Line::bytesWritten, &line, [&line] { line.close(); });
        QVERIFY(run.run());
        QCOMPARE(run.error, QStringLiteral("ReadFile function failed COM2 (/dev/zv2): the line was closed"));
    }

    // The terminal has handed out the record of a response already on its
    // way, so a stop lets that response complete: each byte, the first
    // included, is waited for within the between-bytes bound only. Then
    // nothing more is asked for.
    void stopFinishesTheFrameInFlight_data()
    {
        QTest::addColumn<QByteArray>("first");    // there before the stop
        QTest::addColumn<QByteArray>("rest");     // arrives after it
        QTest::addColumn<int>("records");
        QTest::newRow("response not started") << QByteArray() << kRecordResponse << 1;
        QTest::newRow("response half in") << kRecordResponse.left(12) << kRecordResponse.mid(12) << 1;
        QTest::newRow("silent terminal") << QByteArray() << QByteArray() << 0;
        QTest::newRow("response stops half-way") << kRecordResponse.left(12) << QByteArray() << 0;
    }

    void stopFinishesTheFrameInFlight()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(int, records);
        FakeLine line;
        Run run(line, kLongStart);
        if (!first.isEmpty())
            line.respondAfterWrites(first);
        if (!rest.isEmpty())
            line.respondAfterWrites(rest, first.isEmpty() ? 10 : 0, 50ms);
        // The stop comes once the request is out.
        QObject::connect(&line, &Line::bytesWritten, &run.download, [&run] {
            QTimer::singleShot(10ms, &run.download, [&run] { run.download.stop(); });
        });
        run.markAfter(2500ms);
        QVERIFY(run.run());
        QCOMPARE(run.error, QStringLiteral("Prijem podataka prekinut!"));
        QCOMPARE(run.records.size(), records);
        QCOMPARE(line.written(), kRequest);
        QCOMPARE(run.events.first(), QStringLiteral("ended"));
    }

    void stopWhileOpening()
    {
        FakeLine line;
        Run run(line);
        QTimer::singleShot(0, &run.download, [&run] { run.download.stop(); });
        run.download.start(PortSettings{QStringLiteral("/dev/zv2"), QStringLiteral("COM2")}, [](const QString &) {});
        run.download.stop();
        QVERIFY(!run.download.isActive());
        QCOMPARE(run.error, QStringLiteral("Prijem podataka prekinut!"));
        QVERIFY(!line.isOpen());
        // The opening that was on its way says nothing any more.
        QSignalSpy opened(&line, &Line::opened);
        QTest::qWait(50);
        QCOMPARE(opened.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
