// The collection cycle end to end: a scripted line, day files in a
// temporary folder, and the transfer writing into a real test database.

#include "core/error.h"
#include "core/texts.h"
#include "db/connect.h"
#include "db/transfer.h"
#include "support/collector_rig.h"
#include "support/firebird_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace collectortest;

using Script = std::function<void(FakeLine &)>;
Q_DECLARE_METATYPE(Script)

namespace {

// The transfer's two notes; the count leaves out the end marker of a
// download, when the pane ends with one.
QStringList transferNotes(int paneLines, const TransferReport &counts = {}, bool endMarker = true)
{
    // With endMarker set, the pane's last line is the download's end marker and is not counted.
    // For example, a pane of three records plus the marker, passed as 4, reports "3".
    // processLoadedLog passes false for a one-line loaded file and gets "1".
    return {QString::number(endMarker ? paneLines - 1 : paneLines) + operatorText(Text::Transferred),
            summaryLine(counts)};
}

} // namespace

// Runs the collector against one real test database, created once for all tests; init() empties
// zv_log before each row, so expected rows never include rows left by an earlier row.
class TestCollectorDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // If creating or opening the database throws, QFAIL here fails initTestCase, and QTest then
    // runs none of the test functions.
    void initTestCase();
    // init() runs before every data row. It reopens the shared connection when a previous row left
    // it closed, as the failed reopen in processLoadedLog can.
    void init();
    void cleanupTestCase();

    void download_data();
    void download();
    void runOverLoadedDayFile();
    void processLoadedLog_data();
    void processLoadedLog();

private:
    // Each database row comes back as its eight column values in sequence, so expected lists are
    // eight strings per row, simply concatenated.
    QStringList rows() const;

    QString m_database;
    // Created in initTestCase and released in cleanupTestCase; every Rig's transfer writes through
    // this one connection.
    std::unique_ptr<fbtest::ScopedConnection> m_connection;
};

void TestCollectorDb::initTestCase()
{
    try {
        m_database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("collector"));
        m_connection = std::make_unique<fbtest::ScopedConnection>();
        m_connection->open(m_database);
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TestCollectorDb::init()
{
    if (!m_connection->database().isOpen())
        m_connection->open(m_database);
    // The commit ends the isql session's delete, so the emptied table is what the collector's own
    // connection sees.
    fbtest::isqlQuery(m_database, QStringLiteral("delete from zv_log; commit;"));
}

void TestCollectorDb::cleanupTestCase()
{
    // Releases the shared connection after the last test.
    m_connection.reset();
}

QStringList TestCollectorDb::rows() const
{
    // Ordering by zapid and fkey makes the comparison independent of the order in which the
    // transfer inserted rows; absent values print as "<null>".
    return fbtest::isqlValues(m_database, QStringLiteral(
        "select zapid, fkey, datum_in, vreme_in, datum_out, vreme_out, sati, minuta "
        "from zv_log order by zapid, fkey;"));
}

void TestCollectorDb::download_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("paneAfter");
    QTest::addColumn<QStringList>("dayFile");
    QTest::addColumn<QStringList>("errorBoxes");
    QTest::addColumn<QStringList>("rows");

    const QStringList downloaded{kArrival, kOtherArrival, kDeparture};
    // Record 17 arrives at 08:00:00 and leaves at 16:29:31, which is 8 h 29 min 31 s. The expected
    // hours and minutes are 8 and 30.
    const QStringList closedArrival{"17", "0", "2024-03-05", "08:00:00.0000",
                                    "2024-03-05", "16:29:31.0000", "8", "30"};
    // Record 23's arrival has no departure in the download, so its out date, out time and
    // durations stay null.
    const QStringList otherArrival{"23", "1", "2024-03-05", "08:05:00.0000",
                                   "<null>", "<null>", "<null>", "<null>"};

    // Three records and the terminal's "nothing left". The departure closes record 17, record 23
    // stays open, and the successful transfer empties the pane. No error box is shown.
    QTest::newRow("records, then nothing left")
        << Script([](FakeLine &line) {
               for (const QByteArray &frame :
                    {kArrivalFrame, kOtherArrivalFrame, kDepartureFrame, kNothingLeft})
                   line.respondAfterWrites(frame);
           })
        << (QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
            + transferNotes(4, {.arrived = 2, .closed = 1}) + QStringList{kCleared})
        << QStringList() << (downloaded + QStringList{endMarker()}) << QStringList()
        << closedArrival + otherArrival;

    // Only the end marker reaches the day file and the transfer, so transferNotes(1) reports zero
    // lines transferred.
    QTest::newRow("terminal with nothing left")
        << Script([](FakeLine &line) { line.respondAfterWrites(kNothingLeft); })
        << (QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
            + transferNotes(1) + QStringList{kCleared})
        << QStringList() << QStringList{endMarker()} << QStringList() << QStringList();

    // A request that does not go out is a failure with the port's text,
    // never the terminal's "nothing left".
    QTest::newRow("request not sent")
        << Script([](FakeLine &line) { line.failWriteAt(9); })
        << QStringList{kConnecting, kOpened,
                       QStringLiteral("GRESKA: WriteFile function failed (0 bytes written)"),
                       kClosing, kClosed, kSaved}
        << QStringList() << QStringList() << QStringList{kRunFailed} << QStringList();
    // The arrival read before the write fails stays in the pane and in the day file. Because the
    // run failed, no transfer happens and the table stays empty.
    QTest::newRow("write raises after a record")
        << Script([](FakeLine &line) {
               line.respondAfterWrites(kArrivalFrame);
               line.failWriteAt(12, QStringLiteral("WriteFile function failed (Input/output error)"));
           })
        << QStringList{kConnecting, kOpened,
                       QStringLiteral("GRESKA: WriteFile function failed (Input/output error)"),
                       kClosing, kClosed, kSaved}
        << QStringList{kArrival} << QStringList{kArrival} << QStringList{kRunFailed}
        << QStringList();

    const QString noPort = QStringLiteral("Unable to open com port (No such file or directory)");
    // The port never opened, so the log has no opened, closing or closed lines. The save line
    // still follows, even though nothing was downloaded.
    QTest::newRow("missing port")
        << Script([noPort](FakeLine &line) { line.failOpen(noPort); })
        << QStringList{kConnecting, QStringLiteral("GRESKA: ") + noPort, kSaved}
        << QStringList() << QStringList() << QStringList{kRunFailed} << QStringList();

    // The three records before the malformed response are kept, but without an end marker, and
    // they are not transferred.
    QTest::newRow("error on the fourth response")
        << Script([](FakeLine &line) {
               for (const QByteArray &frame :
                    {kArrivalFrame, kOtherArrivalFrame, kDepartureFrame, kBadLength})
                   line.respondAfterWrites(frame);
           })
        << QStringList{kConnecting, kOpened, QStringLiteral("GRESKA: Range check error"),
                       kClosing, kClosed, kSaved}
        << downloaded << downloaded << QStringList{kRunFailed} << QStringList();

    const QString hungUp =
        QStringLiteral("ReadFile function failed COM2: the device was removed or the line was hung up");
    QTest::newRow("line hangs up after a record")
        << Script([hungUp](FakeLine &line) {
               line.respondAfterWrites(kArrivalFrame);
               line.failAfterWrites(hungUp);
           })
        << QStringList{kConnecting, kOpened, QStringLiteral("GRESKA: ") + hungUp, kClosing, kClosed,
                       kSaved}
        << QStringList{kArrival} << QStringList{kArrival} << QStringList{kRunFailed}
        << QStringList();

    // The line is closed once it failed; it need not say so.
    QTest::newRow("line fails without saying it closed")
        << Script([hungUp](FakeLine &line) {
               // The fake line keeps reporting itself open after the failure, yet the test still
               // expects the line closed at the end.
               line.setClosedAfterFailure(false);
               line.respondAfterWrites(kArrivalFrame);
               line.failAfterWrites(hungUp);
           })
        << QStringList{kConnecting, kOpened, QStringLiteral("GRESKA: ") + hungUp, kClosing, kClosed,
                       kSaved}
        << QStringList{kArrival} << QStringList{kArrival} << QStringList{kRunFailed}
        << QStringList();

    // Noise before a frame, 0x03 and 0x08 among it, is dropped.
    QTest::newRow("garbage before every frame")
        << Script([](FakeLine &line) {
               // Both noisy prefixes are skipped: the record and the "nothing left" frame are
               // still read as if nothing preceded them.
               line.respondAfterWrites(QByteArray("\x03\xff\x55", 3) + kArrivalFrame);
               line.respondAfterWrites(QByteArray("\x03\x01", 2) + kNothingLeft);
           })
        << (QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
            + transferNotes(2, {.arrived = 1}) + QStringList{kCleared})
        << QStringList() << QStringList{kArrival, endMarker()} << QStringList()
        << QStringList{"17", "0", "2024-03-05", "08:00:00.0000", "<null>", "<null>", "<null>", "<null>"};

    // With no scripted response, every request goes unanswered, and the run fails with the
    // terminal's no-response text.
    QTest::newRow("silent terminal")
        << Script([](FakeLine &) {})
        << QStringList{kConnecting, kOpened, QStringLiteral("GRESKA: Terminal ne odgovara!"),
                       kClosing, kClosed, kSaved}
        << QStringList() << QStringList() << QStringList{kRunFailed} << QStringList();
}

void TestCollectorDb::download()
{
    QFETCH(Script, script);
    QFETCH(QStringList, log);
    QFETCH(QStringList, paneAfter);
    QFETCH(QStringList, dayFile);
    QFETCH(QStringList, errorBoxes);
    QFETCH(QStringList, rows);

    Rig rig(m_database, transferInto(m_connection->database()));
    script(rig.line);
    QSignalSpy finished(&rig.collector, &Collector::runFinished);
    // What the day file already held while the error box waited.
    QStringList dayFileUnderBox;
    // The hook runs while a box is on screen. It records what the day file held at that moment, so
    // the test can show the lines were saved before the operator was asked anything.
    rig.prompts.onBox = [&](const FakePrompts::Shown &) {
        if (QFile::exists(rig.folder.filePath(kDayFile)))
            dayFileUnderBox = rig.dayFile();
    };

    QVERIFY(rig.collect());

    QCOMPARE(rig.log, log);
    QCOMPARE(rig.collector.pane(), paneAfter);
    QCOMPARE(rig.dayFile(), dayFile);
    QCOMPARE(firstLines(rig.prompts.texts(FakePrompts::Kind::Error)), errorBoxes);
    if (!errorBoxes.isEmpty()) {
        QCOMPARE(dayFileUnderBox, dayFile);
        // Below its first line the box names the terminal's step, the
        // reason the status log gave, and the lines kept.
        const qsizetype lead = rig.log.indexOf(QRegularExpression(QStringLiteral("GRESKA: .*")));
        QVERIFY(lead >= 0);
        // mid(8) drops the eight characters of "GRESKA: ", leaving the reason the status log gave.
        // The count passed is the number of lines the pane kept.
        QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Error).first(),
                 runFailedText(ErrorKind::Terminal, rig.log.at(lead).mid(8), paneAfter.size()));
    }
    QCOMPARE(this->rows(), rows);
    QVERIFY(!rig.line.isOpen());
    QCOMPARE(finished.size(), 1);
    // runFinished carries true exactly for rows that expect no error box, and lastRunSucceeded
    // agrees with it.
    QCOMPARE(finished.first().first().toBool(), errorBoxes.isEmpty());
    QCOMPARE(rig.collector.lastRunSucceeded(), errorBoxes.isEmpty());
    QVERIFY(!rig.collector.isBusy());
}

void TestCollectorDb::runOverLoadedDayFile()
{
    Rig rig(m_database, transferInto(m_connection->database()));
    // The loaded file is yesterday's day file, so the run appends to today's file rather than to
    // the one on screen.
    const QString loaded = rig.writeDayFile(QStringLiteral("2024_3_4.txt"), "\r\n");
    QVERIFY(rig.collector.loadDayFile(loaded));
    QVERIFY(rig.collector.logLoaded());

    QSignalSpy enabled(&rig.collector, &Collector::processLogEnabledChanged);
    QStringList logAtDisable;
    // Capturing the log when the signal fires, with the log emptied just before the run, proves
    // the command was disabled before the run wrote any status line.
    connect(&rig.collector, &Collector::processLogEnabledChanged, this,
            [&] { logAtDisable = rig.log; });
    rig.line.respondAfterWrites(kDepartureFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    rig.log.clear();

    QVERIFY(rig.collect());

    // "Procesiraj log" went off before the run wrote anything.
    QCOMPARE(enabled.size(), 1);
    QCOMPARE(enabled.first().first().toBool(), false);
    QCOMPARE(logAtDisable, QStringList());
    QVERIFY(!rig.collector.logLoaded());
    // Today's file holds the loaded arrival, the downloaded departure and the end marker; the run
    // kept the loaded line in its pane and saved it along with its own.
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, kDeparture, endMarker()}));
    // mid(4) skips the connecting, opened, closing and closed lines. Three pane lines less the
    // marker give two transferred: one arrival, plus one departure that closes record 17.
    QCOMPARE(rig.log.mid(4), QStringList{kSaved} + transferNotes(3, {.arrived = 1, .closed = 1}) + QStringList{kCleared});
    QCOMPARE(rows(), (QStringList{"17", "0", "2024-03-05", "08:00:00.0000",
                                  "2024-03-05", "16:29:31.0000", "8", "30"}));
}

void TestCollectorDb::processLoadedLog_data()
{
    QTest::addColumn<bool>("databaseOpen");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("information");
    QTest::addColumn<QStringList>("errors");

    const QString processed = operatorText(Text::LoadedLogTransferred);
    const QString cleared = operatorText(Text::LoadedLogCleared);
    // The one loaded arrival is transferred; there is no end marker, so nothing is subtracted from
    // the count, and an information box says the log was transferred.
    QTest::newRow("transferred")
        << true << (transferNotes(1, {.arrived = 1}, false) + QStringList{processed, cleared})
        << QStringList{processed} << QStringList();
    // The transfer fails, so the only status line is the clearing line, and an error box reports
    // the log as not transferred.
    QTest::newRow("transfer failed")
        << false << QStringList{cleared} << QStringList()
        << QStringList{operatorText(Text::LoadedLogNotTransferred)};
}

void TestCollectorDb::processLoadedLog()
{
    QFETCH(bool, databaseOpen);
    QFETCH(QStringList, log);
    QFETCH(QStringList, information);
    QFETCH(QStringList, errors);

    Rig rig(m_database, transferInto(m_connection->database()));
    // This file uses bare "\n" line endings, and the load still yields one line.
    const QString loaded = rig.writeDayFile(QStringLiteral("loaded.txt"), "\n");
    QVERIFY(rig.collector.loadDayFile(loaded));
    QCOMPARE(rig.log, QStringList{loadedStatusLine(loaded)});
    rig.log.clear();
    // A database that stays away: opening it again fails too.
    if (!databaseOpen)
        QVERIFY_THROWS_EXCEPTION(ZvError, m_connection->open(m_database + QStringLiteral(".gone")));

    QSignalSpy processed(&rig.collector, &Collector::loadedLogProcessed);
    QVERIFY(rig.collector.processLoadedLog());
    // Processing finishes asynchronously, so the result is read from the signal once it arrives.
    QVERIFY(processed.wait());
    QCOMPARE(processed.first().first().toBool(), databaseOpen);

    // A failed transfer writes its own error line first.
    if (!databaseOpen)
        QVERIFY(rig.log.takeFirst().startsWith(operatorText(Text::TransferFailed)));
    // Whether or not the transfer worked, the pane ends empty while the file stays loaded.
    QCOMPARE(rig.log, log);
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Information), information);
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Error), errors);
    QVERIFY(rig.collector.pane().isEmpty());
    // The file stays loaded: pressing the command again is allowed.
    QVERIFY(rig.collector.logLoaded());
}

// The tests need only an event loop and no windows, so QTEST_GUILESS_MAIN runs them under a
// QCoreApplication.
QTEST_GUILESS_MAIN(TestCollectorDb)
#include "tst_collector_db.moc"
