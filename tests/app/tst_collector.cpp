// The collection cycle on a scripted line, with day files in a temporary
// folder and the transfer writing into a real test database.

#include "app/collector.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "db/connect.h"
#include "db/transfer.h"
#include "settings/memory_registry.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_line.h"
#include "support/firebird_fixture.h"
#include "terminal/paket.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

using Script = std::function<void(FakeSerialLine &)>;
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(PortSettings::StopBits)
Q_DECLARE_METATYPE(PortSettings::Parity)

namespace {

const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));
const QString kDayFile = QStringLiteral("2024_3_5.txt");

const QString kConnecting = QStringLiteral("Uspostavljanje veze u toku...");
const QString kOpened = QStringLiteral("Veza uspesno uspostavljena!");
const QString kClosing = QStringLiteral("Prenos podataka zavrsen. Poslat signal za prekid veze...");
const QString kClosed = QStringLiteral("Veza uspesno prekinuta!");
const QString kSaved = QStringLiteral("Log zapamcen u fajl: 2024_3_5.txt");
const QString kCleared = QStringLiteral("Log obrisan!");
const QString kRunFailed = QStringLiteral("Greska: prenos podataka nije uspeo!");
const QString kBusy = QStringLiteral("Preuzimanje podataka je u toku, pokusajte kasnije!");

const QString kArrival = QStringLiteral("05.03.2024 08:00:00 - UserID: 17 / Normal - OK");
const QString kOtherArrival = QStringLiteral("05.03.2024 08:05:00 - UserID: 23 / Normal - OK [F1]");
const QString kDeparture = QStringLiteral("05.03.2024 16:29:31 - UserID: 17 / Normal - OK [F3]");

class FixedClock : public Clock
{
public:
    QDateTime now() const override { return kNow; }
};

QString endMarker()
{
    return shortDateLongTime(kNow) + QStringLiteral(": Nema vise podataka...");
}

// The transfer's two notes; `passages` counts every "Normal - OK" line it wrote.
QStringList transferNotes(int paneLines, int passages)
{
    return {QString::number(paneLines - 1) + transferredText, tallyText.arg(passages).arg(0)};
}

QByteArray response(quint8 code, const QByteArray &data = {})
{
    TPaket paket;
    paket.Start = kResponseStart;
    paket.Head1 = 0x02;
    paket.Length = static_cast<qint32>(data.size()) + kMinFrameLength;
    paket.Head6 = 0x01;
    paket.Code = code;
    paket.Data = data;
    paket.Stop = kFrameStop;
    paket.Checksum = PaketChecksum(paket);
    return PaketToStream(paket);
}

// A record response of 5 March 2024: the terminal's 16 payload bytes.
QByteArray record(quint32 user, QTime time, quint8 key = 0)
{
    QByteArray data(16, '\0');
    data[0] = char(time.second());
    data[1] = char(time.minute());
    data[2] = char(time.hour());
    data[3] = 5;
    data[4] = 3;
    data[6] = 24;
    data[8] = 1;   // Normal - OK
    data[9] = char(key);
    data[10] = char(user >> 24);
    data[11] = char(user >> 16);
    data[12] = char(user >> 8);
    data[13] = char(user);
    return response(0, data);
}

const QByteArray kArrivalFrame = record(17, QTime(8, 0, 0));
const QByteArray kOtherArrivalFrame = record(23, QTime(8, 5, 0), 1);
const QByteArray kDepartureFrame = record(17, QTime(16, 29, 31), 3);
const QByteArray kNothingLeft = response(1);
// Announces a Length of 9, which no frame can have.
const QByteArray kBadLength = QByteArray::fromHex("080200000009013000");

// A line that serves the event loop while it waits, as the real one does,
// so timers and commands run inside a run. The terminal answers each
// request only after such a wait.
class PumpingLine : public FakeSerialLine
{
public:
    Wait waitForData(std::chrono::milliseconds bound) override
    {
        QCoreApplication::processEvents();
        return FakeSerialLine::waitForData(bound);
    }
};

// One collector with everything it works on.
struct Rig
{
    explicit Rig(const QString &databasePath)
    {
        settings.write(settings::logFolder, folder.path());
        settings.write(settings::databaseName, databasePath);
        QObject::connect(&collector, &Collector::logMessage,
                         [this](const QString &text) { log << text; });
    }

    QStringList dayFile() const { return readDayFile(folder.filePath(kDayFile)); }

    // A day file holding the arrival line, for "Ucitaj log".
    QString writeDayFile(const QString &name, const QByteArray &lineEnd)
    {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(kArrival.toLatin1() + lineEnd) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    QTemporaryDir folder;
    MemoryRegistry registry;
    SettingsStore settings{registry};
    PumpingLine line;
    FakePrompts prompts;
    FixedClock clock;
    Collector collector{settings, registry, line, prompts, clock, kConnectionName};
    QStringList log;
};

} // namespace

class TestCollector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void download_data();
    void download();
    void portSettings_data();
    void portSettings();
    void runOverLoadedDayFile();
    void failedLoadKeepsPane();
    void processLoadedLog_data();
    void processLoadedLog();
    void commandsDuringRun();
    void commandsDuringProcessing();
    void shutdownDuringWaitSavesTheRun();

private:
    QStringList rows() const;

    QString m_database;
};

void TestCollector::initTestCase()
{
    try {
        m_database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("collector"));
        QSqlDatabase db = addFirebirdConnection();
        db.setDatabaseName(m_database);
        db.setUserName(QStringLiteral("SYSDBA"));
        db.setPassword(fbtest::serverEnv().password);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    } catch (const std::exception &e) {
        QFAIL(e.what());
    }
}

void TestCollector::init()
{
    QSqlDatabase db = QSqlDatabase::database(kConnectionName, false);
    if (!db.isOpen())
        QVERIFY(db.open());
    fbtest::isqlQuery(m_database, QStringLiteral("delete from zv_log; commit;"));
}

void TestCollector::cleanupTestCase()
{
    QSqlDatabase::database(kConnectionName, false).close();
}

QStringList TestCollector::rows() const
{
    return fbtest::isqlValues(m_database, QStringLiteral(
        "select zapid, fkey, datum_in, vreme_in, datum_out, vreme_out, sati, minuta "
        "from zv_log order by zapid, fkey;"));
}

void TestCollector::download_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("paneAfter");
    QTest::addColumn<QStringList>("dayFile");
    QTest::addColumn<QStringList>("errorBoxes");
    QTest::addColumn<QStringList>("rows");

    const QStringList downloaded{kArrival, kOtherArrival, kDeparture};
    const QStringList closedArrival{"17", "0", "2024-03-05", "08:00:00.0000",
                                    "2024-03-05", "16:29:31.0000", "8", "30"};
    const QStringList otherArrival{"23", "1", "2024-03-05", "08:05:00.0000",
                                   "<null>", "<null>", "<null>", "<null>"};

    QTest::newRow("records, then nothing left")
        << Script([](FakeSerialLine &line) {
               for (const QByteArray &frame :
                    {kArrivalFrame, kOtherArrivalFrame, kDepartureFrame, kNothingLeft})
                   line.respondAfterWrites(frame);
           })
        << (QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
            + transferNotes(4, 3) + QStringList{kCleared})
        << QStringList() << (downloaded + QStringList{endMarker()}) << QStringList()
        << closedArrival + otherArrival;

    QTest::newRow("terminal with nothing left")
        << Script([](FakeSerialLine &line) { line.respondAfterWrites(kNothingLeft); })
        << (QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
            + transferNotes(1, 0) + QStringList{kCleared})
        << QStringList() << QStringList{endMarker()} << QStringList() << QStringList();

    QTest::newRow("request that cannot be sent ends the download")
        << Script([](FakeSerialLine &line) { line.failWriteAt(9); })
        << (QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
            + transferNotes(1, 0) + QStringList{kCleared})
        << QStringList() << QStringList{endMarker()} << QStringList() << QStringList();

    const QString noPort = QStringLiteral("Unable to open com port (No such file or directory)");
    QTest::newRow("missing port")
        << Script([noPort](FakeSerialLine &line) { line.failOpen(noPort); })
        << QStringList{kConnecting, QStringLiteral("GRESKA: ") + noPort, kSaved}
        << QStringList() << QStringList() << QStringList{kRunFailed} << QStringList();

    QTest::newRow("error on the fourth response")
        << Script([](FakeSerialLine &line) {
               for (const QByteArray &frame :
                    {kArrivalFrame, kOtherArrivalFrame, kDepartureFrame, kBadLength})
                   line.respondAfterWrites(frame);
           })
        << QStringList{kConnecting, kOpened, QStringLiteral("GRESKA: Range check error"),
                       kClosing, kClosed, kSaved}
        << downloaded << downloaded << QStringList{kRunFailed} << QStringList();

    QTest::newRow("silent terminal")
        << Script([](FakeSerialLine &) {})
        << QStringList{kConnecting, kOpened, QStringLiteral("GRESKA: Terminal ne odgovara!"),
                       kClosing, kClosed, kSaved}
        << QStringList() << QStringList() << QStringList{kRunFailed} << QStringList();
}

void TestCollector::download()
{
    QFETCH(Script, script);
    QFETCH(QStringList, log);
    QFETCH(QStringList, paneAfter);
    QFETCH(QStringList, dayFile);
    QFETCH(QStringList, errorBoxes);
    QFETCH(QStringList, rows);

    Rig rig(m_database);
    script(rig.line);
    QSignalSpy finished(&rig.collector, &Collector::runFinished);
    // What the day file already held while the error box waited.
    QStringList dayFileUnderBox;
    rig.prompts.onBox = [&](const FakePrompts::Shown &) {
        if (QFile::exists(rig.folder.filePath(kDayFile)))
            dayFileUnderBox = rig.dayFile();
    };

    rig.collector.CollectLog();

    QCOMPARE(rig.log, log);
    QCOMPARE(rig.collector.pane(), paneAfter);
    QCOMPARE(rig.dayFile(), dayFile);
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Error), errorBoxes);
    if (!errorBoxes.isEmpty())
        QCOMPARE(dayFileUnderBox, dayFile);
    QCOMPARE(this->rows(), rows);
    QVERIFY(!rig.line.isOpen());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), errorBoxes.isEmpty());
    QCOMPARE(rig.collector.lastRunSucceeded(), errorBoxes.isEmpty());
    QVERIFY(!rig.collector.isBusy());
}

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

    Rig rig{QString()};
    for (int n = 2; n <= 3; ++n)
        rig.registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                              QStringLiteral("COM%1").arg(n),
                              RegValue::string(QStringLiteral("/dev/zv%1").arg(n)));
    for (const QString &pair : stored)
        rig.settings.WriteTextSetting(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    rig.line.respondAfterWrites(kNothingLeft);

    rig.collector.CollectLog();

    QVERIFY(rig.line.settings());
    const PortSettings used = *rig.line.settings();
    QCOMPARE(used.device, device);
    QCOMPARE(used.baud, 19200);
    QCOMPARE(used.dataBits, dataBits);
    QCOMPARE(used.stopBits, stopBits);
    QCOMPARE(used.parity, parity);
}

void TestCollector::runOverLoadedDayFile()
{
    Rig rig(m_database);
    const QString loaded = rig.writeDayFile(QStringLiteral("2024_3_4.txt"), "\r\n");
    QVERIFY(rig.collector.loadDayFile(loaded));
    QVERIFY(rig.collector.logLoaded());

    QSignalSpy enabled(&rig.collector, &Collector::processLogEnabledChanged);
    QStringList logAtDisable;
    connect(&rig.collector, &Collector::processLogEnabledChanged, this,
            [&] { logAtDisable = rig.log; });
    rig.line.respondAfterWrites(kDepartureFrame);
    rig.line.respondAfterWrites(kNothingLeft);
    rig.log.clear();

    rig.collector.CollectLog();

    // "Procesiraj log" went off before the run wrote anything.
    QCOMPARE(enabled.size(), 1);
    QCOMPARE(enabled.first().first().toBool(), false);
    QCOMPARE(logAtDisable, QStringList());
    QVERIFY(!rig.collector.logLoaded());
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, kDeparture, endMarker()}));
    QCOMPARE(rig.log.mid(4), QStringList{kSaved} + transferNotes(3, 2) + QStringList{kCleared});
    QCOMPARE(rows(), (QStringList{"17", "0", "2024-03-05", "08:00:00.0000",
                                  "2024-03-05", "16:29:31.0000", "8", "30"}));
}

void TestCollector::failedLoadKeepsPane()
{
    Rig rig(m_database);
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

void TestCollector::processLoadedLog_data()
{
    QTest::addColumn<bool>("databaseOpen");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("information");
    QTest::addColumn<QStringList>("errors");

    const QString processed = operatorText(Text::LoadedLogTransferred);
    const QString cleared = operatorText(Text::LoadedLogCleared);
    QTest::newRow("transferred")
        << true << (transferNotes(1, 1) + QStringList{processed, cleared})
        << QStringList{processed} << QStringList();
    QTest::newRow("transfer failed")
        << false << QStringList{cleared} << QStringList()
        << QStringList{operatorText(Text::LoadedLogNotTransferred)};
}

void TestCollector::processLoadedLog()
{
    QFETCH(bool, databaseOpen);
    QFETCH(QStringList, log);
    QFETCH(QStringList, information);
    QFETCH(QStringList, errors);

    Rig rig(m_database);
    const QString loaded = rig.writeDayFile(QStringLiteral("loaded.txt"), "\n");
    QVERIFY(rig.collector.loadDayFile(loaded));
    QCOMPARE(rig.log, QStringList{loadedStatusLine(loaded)});
    rig.log.clear();
    if (!databaseOpen)
        QSqlDatabase::database(kConnectionName, false).close();

    QCOMPARE(rig.collector.processLoadedLog(), databaseOpen);

    // A failed transfer writes its own error line first.
    if (!databaseOpen)
        QVERIFY(rig.log.takeFirst().startsWith(transferFailedText));
    QCOMPARE(rig.log, log);
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Information), information);
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Error), errors);
    QVERIFY(rig.collector.pane().isEmpty());
    // The file stays loaded: pressing the command again is allowed.
    QVERIFY(rig.collector.logLoaded());
}

// Triggers inside a run make one more run after it; the commands that would
// replace or empty the pane wait, so the records the terminal handed out
// (only once) all reach the day file.
void TestCollector::commandsDuringRun()
{
    Rig rig(m_database);
    rig.line.feedOnWait(kArrivalFrame);
    rig.line.feedOnWait(kNothingLeft);
    rig.line.feedOnWait(kOtherArrivalFrame);
    rig.line.feedOnWait(kNothingLeft);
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

    rig.collector.CollectLog();

    QCOMPARE(started.size(), 2);
    QVERIFY(loadRefused);
    QCOMPARE(rig.line.openCount(), 2);
    const QStringList oneRun = QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
        + transferNotes(2, 1) + QStringList{kCleared};
    QStringList firstRun = oneRun;
    firstRun.insert(2, kBusy);
    firstRun.insert(2, kBusy);
    QCOMPARE(rig.log, firstRun + oneRun);
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, endMarker(), kOtherArrival, endMarker()}));
    QCOMPARE(rows().size(), 16);
    QVERIFY(rig.prompts.shown().isEmpty());
}

// "Procesiraj log" is busy as a run is: a trigger served in its status
// lines runs only after it, so its final reset cannot erase that run's
// lines, and the pane commands wait.
void TestCollector::commandsDuringProcessing()
{
    Rig rig(m_database);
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

    QVERIFY(loadRefused);
    const QStringList processing = transferNotes(1, 1)
        + QStringList{operatorText(Text::LoadedLogTransferred),
                      operatorText(Text::LoadedLogCleared)};
    const QStringList run = QStringList{kConnecting, kOpened, kClosing, kClosed, kSaved}
        + transferNotes(2, 1) + QStringList{kCleared};
    QCOMPARE(rig.log, (processing.mid(0, 1) + QStringList{kBusy, kBusy} + processing.mid(1) + run));
    QCOMPARE(rig.dayFile(), (QStringList{kOtherArrival, endMarker()}));
    QCOMPARE(rows().size(), 16);
    QVERIFY(rig.collector.pane().isEmpty());
    QVERIFY(!rig.collector.isBusy());
}

void TestCollector::shutdownDuringWaitSavesTheRun()
{
    Rig rig(m_database);
    rig.line.feedOnWait(kArrivalFrame);
    rig.line.feedOnWait(kOtherArrivalFrame);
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

    rig.collector.CollectLog();

    const QStringList expected{kConnecting, kOpened,
                               QStringLiteral("GRESKA: Prijem podataka prekinut!"),
                               kClosing, kClosed, kSaved};
    QCOMPARE(logAtStop, expected);
    QVERIFY(!openAtStop);
    QCOMPARE(rig.log, expected);
    // No box holds the save back while the program is ending.
    QVERIFY(rig.prompts.shown().isEmpty());
    QCOMPARE(rig.dayFile(), (QStringList{kArrival, kOtherArrival}));
    QCOMPARE(rig.collector.pane(), (QStringList{kArrival, kOtherArrival}));
    QCOMPARE(rows(), QStringList());

    rig.collector.CollectLog();
    QCOMPARE(started.size(), 1);
}

QTEST_GUILESS_MAIN(TestCollector)
#include "tst_collector.moc"
