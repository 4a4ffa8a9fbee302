// Fetch requests served by the collection cycle on a scripted line: when
// each one is answered, and how many runs a burst of them gives.

#include "app/collector.h"
#include "app/fetch_requests.h"
#include "core/error.h"
#include "db/remote_fetch.h"
#include "support/collector_rig.h"

#include <QTest>
#include <memory>

using namespace collectortest;

namespace {

// The collector of the shared rig with fetch requests on the same status
// log, where each answer leaves a mark "answer <n>" as it is written.
struct FetchRig
{
    FetchRig()
    {
        QObject::connect(&rig.collector, &Collector::runStarted, [this] {
            QVERIFY2(!inRun, "a run started inside another");
            inRun = true;
            ++runs;
        });
        QObject::connect(&rig.collector, &Collector::runFinished, [this] { inRun = false; });
        // After the marks above, so a run counts as ended before it is answered.
        requests = std::make_unique<FetchRequests>(
            rig.collector, rig.prompts, FetchRequests::answeredBy([this] {
                QVERIFY2(!inRun, "answered before its run ended");
                rig.log << QStringLiteral("answer %1").arg(++answers);
                if (!answerFailure.isEmpty())
                    throw ZvError(ErrorKind::Database, answerFailure);
            }));
        QObject::connect(requests.get(), &FetchRequests::logMessage,
                         [this](const QString &text) { rig.log << text; });
    }

    void request() { requests->SIBfibEventAlerter1EventAlert(QStringLiteral("ZV_LOG_FETCH")); }

    // Queues `count` requests, delivered once the event loop is served.
    void queueRequests(int count)
    {
        for (int i = 0; i < count; ++i)
            QMetaObject::invokeMethod(requests.get(), [this] { request(); }, Qt::QueuedConnection);
    }

    FakeTransfer transfer;
    Rig rig{QString(), transfer.function()};
    std::unique_ptr<FetchRequests> requests;
    int answers = 0;
    QString answerFailure;   // what the answer throws, when set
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
    void servedWhileTheFailedRunBoxIsUp();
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

    FetchRig fetch;
    Rig &rig = fetch.rig;
    fetch.answerFailure = answerFailure;
    if (terminal)
        rig.line.respondAfterWrites(kNothingLeft);
    else
        rig.line.failOpen(QStringLiteral("Unable to open com port"));

    fetch.request();
    QVERIFY(untilIdle(rig.collector));

    QCOMPARE(fetch.runs, 1);
    QCOMPARE(fetch.answers, 1);
    QCOMPARE(firstLines(rig.prompts.texts(FakePrompts::Kind::Error)), errorBoxes);
    // The request first, the whole run, then the answer and the closing line.
    QCOMPARE(rig.log.first(), fetchRequestedText);
    QCOMPARE(rig.log.mid(rig.log.size() - 2), (QStringList{"answer 1", fetchAnsweredText}));
    if (terminal)
        QCOMPARE(rig.log.at(rig.log.size() - 3), kCleared);
    QCOMPARE(fetch.requests->waiting(), 0);
}

// Requests that come during a run are served by the one run after it, and
// each is answered only when that run has ended: the run they came in may
// have downloaded its records before they were asked for.
void TestFetchRequests::burstDuringRun()
{
    FetchRig fetch;
    Rig &rig = fetch.rig;
    // The requests queued come in while the first run waits for its answer.
    for (int run = 0; run < 3; ++run)
        rig.line.respondAfterWrites(kNothingLeft);
    fetch.queueRequests(10);
    int answersAfterFirstRun = -1;
    QObject::connect(&rig.collector, &Collector::runStarted, [&] {
        if (fetch.runs == 2)
            answersAfterFirstRun = fetch.answers;
    });

    fetch.request();
    QVERIFY(untilIdle(rig.collector));

    QCOMPARE(fetch.runs, 2);
    QCOMPARE(answersAfterFirstRun, 1);
    QCOMPARE(fetch.answers, 11);
    QCOMPARE(rig.log.count(fetchRequestedText), 11);
    QCOMPARE(rig.log.count(fetchAnsweredText), 11);
    // The ten answers follow the second run's last line.
    const int lastCleared = rig.log.lastIndexOf(kCleared);
    QCOMPARE(rig.log.indexOf(QStringLiteral("answer 2")), lastCleared + 1);
    QCOMPARE(fetch.requests->waiting(), 0);
}


// The failed-run box waits for nobody: a request that comes while it is up
// starts its run at once, and a second failure updates the box that is up
// instead of stacking another.
void TestFetchRequests::servedWhileTheFailedRunBoxIsUp()
{
    FetchRig fetch;
    Rig &rig = fetch.rig;
    rig.line.failOpen(QStringLiteral("Unable to open com port"));

    fetch.request();
    QVERIFY(untilIdle(rig.collector));
    QVERIFY(rig.prompts.noticeOpen());
    QCOMPARE(fetch.answers, 1);

    rig.line.failOpen(QStringLiteral("Unable to open com port (busy)"));
    fetch.request();
    // Started by the request itself, not after a click.
    QVERIFY(rig.collector.isBusy());
    QCOMPARE(fetch.runs, 2);
    QVERIFY(untilIdle(rig.collector));
    QCOMPARE(fetch.answers, 2);
    QVERIFY(rig.prompts.noticeOpen());
    const QStringList boxes = rig.prompts.texts(FakePrompts::Kind::Error);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().contains(QStringLiteral("Unable to open com port (busy)")),
             qPrintable(boxes.first()));
}

QTEST_GUILESS_MAIN(TestFetchRequests)
#include "tst_fetch_requests.moc"
