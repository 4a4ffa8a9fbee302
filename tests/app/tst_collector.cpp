// The collection cycle's commands, triggers and shutdown on a scripted
// line, with day files in a temporary folder and a transfer that needs no
// database.

#include "core/error.h"
#include "core/texts.h"
#include "support/collector_rig.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <utility>

using namespace collectortest;

Q_DECLARE_METATYPE(PortSettings::StopBits)
Q_DECLARE_METATYPE(PortSettings::Parity)

class TestCollector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void portSettings_data();
    void portSettings();
    void failedLoadKeepsPane();
    void commandsDuringRun();
    void commandsDuringProcessing();
    void shutdownDuringWaitSavesTheRun_data();
    void shutdownDuringWaitSavesTheRun();
    void failedTransfersSaveEachLineOnce();
    void recoversWhatACrashLeft();
    void unwritableFolderRequestsNothing_data();
    void unwritableFolderRequestsNothing();
    void loadCountsBytesAfterNul();
    void settingsSavedDuringARunApplyToTheNext();
    void saveAddsOnlyWhatTheDayFileLacks_data();
    void saveAddsOnlyWhatTheDayFileLacks();
    void saveAfterARunAddsNothing();
};

void TestCollector::portSettings_data()
{
    QTest::addColumn<QStringList>("stored");   // name=value pairs
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<PortSettings::StopBits>("stopBits");
    QTest::addColumn<PortSettings::Parity>("parity");

    using Stop = PortSettings::StopBits;
    using Parity = PortSettings::Parity;
    QTest::newRow("nothing stored") << QStringList() << "/dev/zv2" << 8 << Stop::One << Parity::None;
    QTest::newRow("COM3") << QStringList{"COMPort=3"} << "/dev/zv3" << 8 << Stop::One << Parity::None;
    QTest::newRow("7 data bits, 2 stop bits, even")
        << QStringList{"DataBits=7", "StopBits=2", "Parity=1"}
        << "/dev/zv2" << 7 << Stop::Two << Parity::Even;
    QTest::newRow("5 data bits") << QStringList{"DataBits=5"} << "/dev/zv2" << 5 << Stop::One << Parity::None;
    QTest::newRow("9 data bits give 8") << QStringList{"DataBits=9"} << "/dev/zv2" << 8 << Stop::One << Parity::None;
    QTest::newRow("4 data bits give 8") << QStringList{"DataBits=4"} << "/dev/zv2" << 8 << Stop::One << Parity::None;
    QTest::newRow("stop bits 0") << QStringList{"StopBits=0"} << "/dev/zv2" << 8 << Stop::OneAndHalf << Parity::None;
    QTest::newRow("stop bits 3") << QStringList{"StopBits=3"} << "/dev/zv2" << 8 << Stop::OneAndHalf << Parity::None;
    QTest::newRow("parity 2 gives none") << QStringList{"Parity=2"} << "/dev/zv2" << 8 << Stop::One << Parity::None;
}

void TestCollector::portSettings()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, device);
    QFETCH(int, dataBits);
    QFETCH(PortSettings::StopBits, stopBits);
    QFETCH(PortSettings::Parity, parity);

    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    for (int n = 2; n <= 3; ++n)
        rig.registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                              QStringLiteral("COM%1").arg(n),
                              RegValue::string(QStringLiteral("/dev/zv%1").arg(n)));
    for (const QString &pair : stored)
        rig.settings.WriteTextSetting(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    rig.line.respondAfterWrites(kNothingLeft);

    QVERIFY(rig.collect());

    QVERIFY(rig.line.settings());
    const PortSettings used = *rig.line.settings();
    QCOMPARE(used.device, device);
    QCOMPARE(used.baud, 19200);
    QCOMPARE(used.dataBits, dataBits);
    QCOMPARE(used.stopBits, stopBits);
    QCOMPARE(used.parity, parity);
}

void TestCollector::failedLoadKeepsPane()
{
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    const QString loaded = rig.writeDayFile(QStringLiteral("loaded.txt"), "\r\n");
    QVERIFY(rig.collector.loadDayFile(loaded));

    QSignalSpy reset(&rig.collector, &Collector::paneReset);
    QSignalSpy enabled(&rig.collector, &Collector::processLogEnabledChanged);
    try {
        rig.collector.loadDayFile(rig.folder.filePath(QStringLiteral("missing.txt")));
        QFAIL("loading a missing file raised nothing");
    } catch (const ZvError &e) {
        QVERIFY2(e.text().startsWith(QStringLiteral("Cannot open file \"")), qPrintable(e.text()));
    }
    QCOMPARE(rig.collector.pane(), QStringList{kArrival});
    QVERIFY(rig.collector.logLoaded());
    QCOMPARE(reset.size(), 0);
    QCOMPARE(enabled.size(), 0);
}

// Triggers inside a run make one more run after it; the commands that would
// replace or empty the pane wait, so the records the terminal handed out
// (only once) all reach the day file.
void TestCollector::commandsDuringRun()
{
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    rig.line.respondAfterWrites(kArrivalFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    rig.line.respondAfterWrites(kOtherArrivalFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    QSignalSpy started(&rig.collector, &Collector::runStarted);
    bool served = false;
    bool loadRefused = false;
    // A timer tick, the toolbar command, an alert, "Ucitaj log" and
    // "Obrisi podatke", all once the first run holds a record.
    connect(&rig.collector, &Collector::recordsArrived, this, [&] {
        if (std::exchange(served, true))
            return;
        QTimer::singleShot(0, &rig.collector, [&] {
            QVERIFY(rig.collector.isBusy());
            rig.collector.CollectLog();
            rig.collector.CollectLog();
            rig.collector.CollectLog();
            loadRefused = !rig.collector.loadDayFile(rig.folder.filePath(kDayFile));
            rig.collector.clearPane();
        });
    });

    QVERIFY(rig.collect());

    QCOMPARE(started.size(), 2);
    QVERIFY(loadRefused);
    QCOMPARE(rig.line.openCount(), 2);
    const QStringList oneRun{kConnecting, kOpened, kClosing, kClosed, kSaved,
                             FakeTransfer::kNote, kCleared};
    QStringList firstRun = oneRun;
    firstRun.insert(2, kBusy);
    firstRun.insert(2, kBusy);
    // Three triggers, one line that says another run follows.
    firstRun.insert(2, operatorText(Text::TriggerRemembered));
    QCOMPARE(rig.log, firstRun + oneRun);
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, endMarker(), kOtherArrival, endMarker()}));
    // Each run took exactly its own lines to the database.
    QCOMPARE(transfer.calls, (QList<QStringList>{{kArrival, endMarker()}, {kOtherArrival, endMarker()}}));
    QVERIFY(rig.prompts.shown().isEmpty());
}

// "Procesiraj log" is busy as a run is: a trigger served in its status
// lines runs only after it, so its final reset cannot erase that run's
// lines, and the pane commands wait.
void TestCollector::commandsDuringProcessing()
{
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    QVERIFY(rig.collector.loadDayFile(rig.writeDayFile(QStringLiteral("loaded.txt"), "\r\n")));
    rig.line.respondAfterWrites(kOtherArrivalFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    rig.log.clear();
    bool served = false;
    bool loadRefused = false;
    connect(&rig.collector, &Collector::logMessage, this, [&] {
        if (std::exchange(served, true))
            return;
        QVERIFY(rig.collector.isBusy());
        rig.collector.CollectLog();
        loadRefused = !rig.collector.loadDayFile(rig.folder.filePath(QStringLiteral("loaded.txt")));
        rig.collector.clearPane();
    });

    QVERIFY(rig.collector.processLoadedLog());
    QVERIFY(untilIdle(rig.collector));

    QVERIFY(loadRefused);
    const QStringList processing{FakeTransfer::kNote, operatorText(Text::TriggerRemembered),
                                 kBusy, kBusy,
                                 operatorText(Text::LoadedLogTransferred),
                                 operatorText(Text::LoadedLogCleared)};
    const QStringList run{kConnecting, kOpened, kClosing, kClosed, kSaved, FakeTransfer::kNote,
                          kCleared};
    QCOMPARE(rig.log, processing + run);
    QCOMPARE(rig.dayFile(), (QStringList{kOtherArrival, endMarker()}));
    QCOMPARE(transfer.calls, (QList<QStringList>{{kArrival}, {kOtherArrival, endMarker()}}));
    QVERIFY(rig.collector.pane().isEmpty());
    QVERIFY(!rig.collector.isBusy());
}

// The terminal has handed out the record whose response is on its way when
// the stop comes: that response completes, and nothing more is asked for.
void TestCollector::shutdownDuringWaitSavesTheRun_data()
{
    QTest::addColumn<bool>("inFlight");
    QTest::addColumn<QStringList>("kept");
    QTest::newRow("response on its way") << true << QStringList{kArrival, kOtherArrival, kDeparture};
    QTest::newRow("silent terminal") << false << QStringList{kArrival, kOtherArrival};
}

void TestCollector::shutdownDuringWaitSavesTheRun()
{
    QFETCH(bool, inFlight);
    QFETCH(QStringList, kept);
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    rig.line.respondAfterWrites(kArrivalFrame);
    rig.line.respondAfterWrites(kOtherArrivalFrame);
    if (inFlight)
        rig.line.respondAfterWrites(kDepartureFrame);
    // "Kraj rada" once two records are in, while the run waits for the third.
    connect(&rig.collector, &Collector::recordsArrived, this, [&](int count) {
        if (count == 2)
            QTimer::singleShot(0, &rig.collector, [&] {
                rig.collector.CollectLog();   // a tick that must not run any more
                rig.collector.shutdown();
            });
    });
    QStringList logAtStop;
    bool openAtStop = true;
    connect(&rig.collector, &Collector::stopped, this, [&] {
        logAtStop = rig.log;
        openAtStop = rig.line.isOpen();
    });
    QSignalSpy started(&rig.collector, &Collector::runStarted);
    QSignalSpy stopped(&rig.collector, &Collector::stopped);

    rig.collector.CollectLog();
    QVERIFY(stopped.wait());

    const QStringList expected{kConnecting, kOpened, operatorText(Text::TriggerRemembered),
                               QStringLiteral("GRESKA: Prijem podataka prekinut!"),
                               kClosing, kClosed, kSaved};
    QCOMPARE(logAtStop, expected);
    QVERIFY(!openAtStop);
    QCOMPARE(rig.log, expected);
    // No box holds the save back while the program is ending.
    QVERIFY(rig.prompts.shown().isEmpty());
    QCOMPARE(rig.dayFile(), kept);
    QCOMPARE(rig.collector.pane(), kept);
    QVERIFY(transfer.calls.isEmpty());
    // One request per record, none after the stop.
    QCOMPARE(rig.line.written().size(), 3 * 10);

    rig.collector.CollectLog();
    QCOMPARE(started.size(), 1);
}

// While the database is away, every run keeps its lines and tries them
// again, but writes each into the day file once.
void TestCollector::failedTransfersSaveEachLineOnce()
{
    FakeTransfer transfer;
    transfer.result = false;
    Rig rig(QString(), transfer.function());
    QStringList expected;
    for (int run = 0; run < 5; ++run) {
        rig.line.respondAfterWrites(recordFrame(100 + run, QTime(8, run, 0)));
        rig.line.respondAfterWrites(kNothingLeft);
        QVERIFY(rig.collect());
        QVERIFY(!rig.collector.lastRunSucceeded());
        expected << QStringLiteral("05.03.2024 08:0%1:00 - UserID: %2 / Normal - OK").arg(run).arg(100 + run)
                 << endMarker();
        QCOMPARE(rig.collector.pane(), expected);
        QCOMPARE(transfer.calls.last(), expected);
    }
    QCOMPARE(rig.dayFile(), expected);

    transfer.result = true;
    rig.line.respondAfterWrites(kNothingLeft);
    QVERIFY(rig.collect());
    QVERIFY(rig.collector.lastRunSucceeded());
    QCOMPARE(rig.dayFile(), expected + QStringList{endMarker()});
    QCOMPARE(transfer.calls.last(), expected + QStringList{endMarker()});
    QVERIFY(rig.collector.pane().isEmpty());
}

// A journal as a crash left it: two lines in the day file already, the
// third not. They come back once each and go through the next transfer.
void TestCollector::recoversWhatACrashLeft()
{
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    {
        QFile day(rig.folder.filePath(kDayFile));
        QVERIFY(day.open(QIODevice::WriteOnly));
        day.write((kArrival + "\r\n" + kOtherArrival + "\r\n").toLatin1());
        QFile journal(rig.folder.filePath(QStringLiteral("zelvanor-COM2.journal")));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write(("R" + kArrival + "\nR" + kOtherArrival + "\nA" + kDayFile + "\t0\nR"
                       + kDeparture + "\n").toLatin1());
    }

    rig.collector.recoverJournal();

    const QStringList recovered{kArrival, kOtherArrival, kDeparture};
    QCOMPARE(rig.collector.pane(), recovered);
    QCOMPARE(rig.log, (QStringList{operatorText(Text::LinesRecovered) + "3", kSaved}));
    QCOMPARE(rig.dayFile(), recovered);

    rig.line.respondAfterWrites(kNothingLeft);
    QVERIFY(rig.collect());
    QVERIFY(rig.collector.lastRunSucceeded());
    QCOMPARE(rig.dayFile(), recovered + QStringList{endMarker()});
    QCOMPARE(transfer.calls, QList<QStringList>{recovered + QStringList{endMarker()}});

    // Nothing is left for the next start: the journal holds no entry.
    QFile journal(rig.folder.filePath(QStringLiteral("zelvanor-COM2.journal")));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    QVERIFY(!journal.readAll().contains('\n'));
}

void TestCollector::unwritableFolderRequestsNothing_data()
{
    QTest::addColumn<bool>("folderMissing");
    QTest::newRow("folder missing") << true;
    QTest::newRow("day file read-only") << false;
}

// A record the terminal hands out cannot be taken back: when its line
// could not be kept, none is asked for.
void TestCollector::unwritableFolderRequestsNothing()
{
    QFETCH(bool, folderMissing);
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    QString folder = rig.folder.path();
    if (folderMissing) {
        folder = rig.folder.filePath(QStringLiteral("missing"));
        rig.settings.write(settings::logFolder, folder);
    } else {
        QFile day(rig.folder.filePath(kDayFile));
        QVERIFY(day.open(QIODevice::WriteOnly));
        day.close();
        QFile::setPermissions(day.fileName(), QFile::ReadOwner);
    }
    rig.line.respondAfterWrites(kArrivalFrame);

    QVERIFY(rig.collect());

    QVERIFY(!rig.collector.lastRunSucceeded());
    QCOMPARE(rig.line.written(), QByteArray());
    QCOMPARE(rig.line.openCount(), 0);
    QCOMPARE(rig.log.size(), 3);
    QVERIFY2(rig.log[1].startsWith("GRESKA: " + operatorText(Text::FolderNotWritable) + folder + " ("),
             qPrintable(rig.log[1]));
    QVERIFY2(rig.log[2].startsWith(QStringLiteral("Log NIJE zapamcen u fajl: 2024_3_5.txt (")),
             qPrintable(rig.log[2]));
    QCOMPARE(firstLines(rig.prompts.texts(FakePrompts::Kind::Error)), QStringList{kRunFailed});
    QVERIFY(rig.prompts.texts(FakePrompts::Kind::Error)
                .first()
                .contains(operatorText(Text::FailedAtDayFile)));
    QVERIFY(transfer.calls.isEmpty());
}

// A NUL in a day file hides what follows it; the load says how much, and
// "Procesiraj log" transfers what came before it but does not report the
// log as transferred.
void TestCollector::loadCountsBytesAfterNul()
{
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    const QString loaded = rig.folder.filePath(QStringLiteral("2024_3_4.txt"));
    {
        QFile file(loaded);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((kArrival + "\r\n").toLatin1() + QByteArray("\0", 1) + (kDeparture + "\r\n").toLatin1());
    }
    QVERIFY(rig.collector.loadDayFile(loaded));
    QCOMPARE(rig.collector.pane(), QStringList{kArrival});
    QCOMPARE(rig.log, (QStringList{loadedStatusLine(loaded),
                                   operatorText(Text::NulIgnored) + QString::number(1 + kDeparture.size() + 2)}));

    rig.log.clear();
    QSignalSpy processed(&rig.collector, &Collector::loadedLogProcessed);
    QVERIFY(rig.collector.processLoadedLog());
    QVERIFY(processed.wait());
    QCOMPARE(processed.first().first().toBool(), false);
    QCOMPARE(transfer.calls, QList<QStringList>{{kArrival}});
    QCOMPARE(rig.log, (QStringList{FakeTransfer::kNote,
                                   operatorText(Text::NulIgnored) + QString::number(1 + kDeparture.size() + 2),
                                   operatorText(Text::LoadedLogCleared)}));
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Error),
             QStringList{operatorText(Text::LoadedLogNotTransferred)});
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Information), QStringList());
}

// A run works with the settings it read at its start: a folder saved in
// the middle of it takes the next run's lines, not the rest of this one's.
void TestCollector::settingsSavedDuringARunApplyToTheNext()
{
    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    QTemporaryDir moved;
    rig.line.respondAfterWrites(kArrivalFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    connect(&rig.collector, &Collector::recordsArrived, this,
            [&] { rig.settings.write(settings::logFolder, moved.path()); });

    QVERIFY(rig.collect());

    QVERIFY(rig.collector.lastRunSucceeded());
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, endMarker()}));
    QVERIFY(!QFile::exists(moved.filePath(kDayFile)));

    rig.line.respondAfterWrites(kNothingLeft);
    QVERIFY(rig.collect());
    QCOMPARE(readDayFile(moved.filePath(kDayFile)), QStringList{endMarker()});
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, endMarker()}));
}


namespace {
void writeLines(const QString &path, const QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}
} // namespace

// "Snimi podatke" on a loaded day file appends only the lines today's file
// does not hold yet, and says how many.
void TestCollector::saveAddsOnlyWhatTheDayFileLacks_data()
{
    QTest::addColumn<QStringList>("today");     // today's file before; empty: none
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("added");

    const QStringList both{kArrival, kDeparture};
    QTest::newRow("loaded copy of today's file") << both << both << both << 0;
    QTest::newRow("one line more") << QStringList{kArrival} << both << both << 1;
    QTest::newRow("no day file yet") << QStringList() << both << both << 2;
    QTest::newRow("other lines")
        << QStringList{kOtherArrival} << both << (QStringList{kOtherArrival} + both) << 2;
}

void TestCollector::saveAddsOnlyWhatTheDayFileLacks()
{
    QFETCH(QStringList, today);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, after);
    QFETCH(int, added);

    FakeTransfer transfer;
    Rig rig(QString(), transfer.function());
    if (!today.isEmpty())
        writeLines(rig.folder.filePath(kDayFile), today);
    const QString copy = rig.folder.filePath(QStringLiteral("copy.txt"));
    writeLines(copy, loaded);
    QVERIFY(rig.collector.loadDayFile(copy));
    rig.log.clear();

    rig.collector.saveDayFile();

    QCOMPARE(rig.dayFile(), after);
    QCOMPARE(rig.log, QStringList{kSaved + QStringLiteral(", dodato redova: %1").arg(added)});
    // Twice adds nothing more.
    rig.collector.saveDayFile();
    QCOMPARE(rig.dayFile(), after);
}

// The lines of a run whose transfer failed are in the day file already.
void TestCollector::saveAfterARunAddsNothing()
{
    FakeTransfer transfer;
    transfer.result = false;
    Rig rig(QString(), transfer.function());
    rig.line.respondAfterWrites(kArrivalFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    QVERIFY(rig.collect());
    QCOMPARE(rig.collector.pane().size(), 2);
    rig.log.clear();

    rig.collector.saveDayFile();

    QCOMPARE(rig.dayFile(), (QStringList{kArrival, endMarker()}));
    QCOMPARE(rig.log, QStringList{kSaved + QStringLiteral(", dodato redova: 0")});
}

QTEST_GUILESS_MAIN(TestCollector)
#include "tst_collector.moc"
