// Fetch requests served by the collection cycle on a scripted line: when
// each one is answered, and how many runs a burst of them gives.

#include "app/collector.h"
#include "app/fetch_requests.h"
#include "core/clock.h"
#include "core/error.h"
#include "db/remote_fetch.h"
#include "settings/memory_registry.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_line.h"
#include "terminal/paket.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

const QString kLogCleared = QStringLiteral("Log obrisan!");
const QString kRunFailed = QStringLiteral("Greska: prenos podataka nije uspeo!");

class FixedClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); }
};

QByteArray nothingLeft()
{
    TPaket paket;
    paket.Start = kResponseStart;
    paket.Head1 = 0x02;
    paket.Length = kMinFrameLength;
    paket.Head6 = 0x01;
    paket.Code = 1;
    paket.Stop = kFrameStop;
    paket.Checksum = PaketChecksum(paket);
    return PaketToStream(paket);
}

// Serves the event loop on every wait, as the real line does: requests
// queued there arrive in the middle of a run.
class PumpingLine : public FakeSerialLine
{
public:
    Wait waitForData(std::chrono::milliseconds bound) override
    {
        QCoreApplication::processEvents();
        return FakeSerialLine::waitForData(bound);
    }
};

// The collector and the requests on one status log, where each answer
// leaves a mark "answer <n>" as it is written.
struct Rig
{
    Rig()
    {
        settings.write(settings::logFolder, folder.path());
        const auto record = [this](const QString &text) { log << text; };
        QObject::connect(&collector, &Collector::logMessage, record);
        QObject::connect(&collector, &Collector::runStarted, [this] {
            QVERIFY2(!inRun, "a run started inside another");
            inRun = true;
            ++runs;
        });
        QObject::connect(&collector, &Collector::runFinished, [this] { inRun = false; });
        // After the marks above, so a run counts as ended before it is answered.
        requests = std::make_unique<FetchRequests>(collector, prompts, [this] {
            QVERIFY2(!inRun, "answered before its run ended");
            log << QStringLiteral("answer %1").arg(++answers);
            if (!answerFailure.isEmpty())
                throw ZvError(answerFailure);
        });
        QObject::connect(requests.get(), &FetchRequests::logMessage, record);
    }

    void request() { requests->SIBfibEventAlerter1EventAlert(QStringLiteral("ZV_LOG_FETCH")); }

    // Queues `count` requests, delivered once the event loop is served.
    void queueRequests(int count)
    {
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(requests.get(), [this] { request(); }, Qt::QueuedConnection);
    }

    QTemporaryDir folder;
    MemoryRegistry registry;
    SettingsStore settings{registry};
    PumpingLine line;
    FakePrompts prompts;
    FixedClock clock;
    Collector collector{settings, registry, line, prompts, clock,
                        [](const QStringList &, const QString &, const StatusLog &) { return true; }};
    int answers = 0;
    QString answerFailure;   // what the answer throws, when set
    std::unique_ptr<FetchRequests> requests;
    QStringList log;
    bool inRun = false;
    int runs = 0;
};

} // namespace

class TestFetchRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneRequest_data();
    void oneRequest();
    void burstDuringRun();
};

void TestFetchRequests::oneRequest_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("answerFailure");
    QTest::addColumn<QStringList>("errorBoxes");

    QTest::newRow("served") << true << QString() << QStringList();
    QTest::newRow("failed run is answered all the same")
        << false << QString() << QStringList{kRunFailed};
    QTest::newRow("answer that cannot be written")
        << true << QStringLiteral("Table unknown EVENT") << QStringList{answerFailedText};
}

void TestFetchRequests::oneRequest()
{
    QFETCH(bool, terminal);
    QFETCH(QString, answerFailure);
    QFETCH(QStringList, errorBoxes);

    Rig rig;
    rig.answerFailure = answerFailure;
    if (terminal)
        rig.line.respondAfterWrites(nothingLeft());
    else
        rig.line.failOpen(QStringLiteral("Unable to open com port"));

    rig.request();

    QCOMPARE(rig.runs, 1);
    QCOMPARE(rig.answers, 1);
    QCOMPARE(rig.prompts.texts(FakePrompts::Kind::Error), errorBoxes);
    // The request first, the whole run, then the answer and the closing line.
    QCOMPARE(rig.log.first(), fetchRequestedText);
    QCOMPARE(rig.log.mid(rig.log.size() - 2), (QStringList{"answer 1", fetchAnsweredText}));
    if (terminal)
        QCOMPARE(rig.log.at(rig.log.size() - 3), kLogCleared);
    QCOMPARE(rig.requests->waiting(), 0);
}

// Requests that come during a run are served by the one run after it, and
// each is answered only when that run has ended: the run they came in may
// have downloaded its records before they were asked for.
void TestFetchRequests::burstDuringRun()
{
    Rig rig;
    // Each run's answer comes after a wait, which serves the event loop.
    for (int run = 0; run < 3; ++run)
        rig.line.feedOnWait(nothingLeft());
    rig.queueRequests(10);
    int answersAfterFirstRun = -1;
    QObject::connect(&rig.collector, &Collector::runStarted, [&] {
        if (rig.runs == 2)
            answersAfterFirstRun = rig.answers;
    });

    rig.request();

    QCOMPARE(rig.runs, 2);
    QCOMPARE(answersAfterFirstRun, 1);
    QCOMPARE(rig.answers, 11);
    QCOMPARE(rig.log.count(fetchRequestedText), 11);
    QCOMPARE(rig.log.count(fetchAnsweredText), 11);
    // The ten answers follow the second run's last line.
    const int lastCleared = rig.log.lastIndexOf(kLogCleared);
    QCOMPARE(rig.log.indexOf(QStringLiteral("answer 2")), lastCleared + 1);
    QCOMPARE(rig.requests->waiting(), 0);
}

QTEST_GUILESS_MAIN(TestFetchRequests)
#include "tst_fetch_requests.moc"
