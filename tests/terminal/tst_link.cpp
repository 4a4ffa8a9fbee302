#include "core/error.h"
#include "support/terminal_sim.h"
#include "terminal/download.h"
#include "terminal/paket.h"
#include "terminal/qt_serial_line.h"
#include "terminal/record_line.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <ctime>

using namespace std::chrono_literals;

namespace {

// Short enough that a failing row costs little, long enough for a loaded
// machine to pass bytes through a pseudo-terminal.
const DownloadBounds kTestBounds{700ms, 300ms};

struct Result
{
    QStringList lines;
    QString error;   // empty when it ended with a non-zero Code
    bool ended = false;
};

// The collection cycle's exchange: opens the line on `port`, requests
// until the terminal has nothing left or an error ends it. The line stays
// open as the download leaves it.
Result download(Line &line, const PortSettings &port, const DownloadBounds &bounds = kTestBounds)
{
    Result result;
    Download run(line, bounds);
    QObject::connect(&run, &Download::ended, [&result](const QString &error) {
        result.error = error;
        result.ended = true;
    });
    run.start(port, [&result](const QString &record) { result.lines.append(record); });
    if (!QTest::qWaitFor([&result] { return result.ended; }, 30000))
        result.error = QStringLiteral("(the download did not end)");
    return result;
}

PortSettings portOf(const QString &device, const QString &name = {})
{
    PortSettings port;
    port.device = device;
    port.name = name;
    return port;
}

// Closes the line and waits for its closed().
void closeLine(Line &line)
{
    QSignalSpy closed(&line, &Line::closed);
    line.close();
    QVERIFY(closed.wait(5000));
}

double processCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

} // namespace

class TestLink : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void downloadsRecordsAndReopens()
    {
        QTemporaryFile records;
        QVERIFY(records.open());
        records.write("# two records\n"
                      "1e2d080f030007000102000004d20000\n"
                      "\n"
                      "00 00 08 0f 03 00 07 00 01 03 00 00 04 d2 00 00\n");
        records.close();
        TerminalSim sim({"--records-file", records.fileName()});
        QVERIFY2(sim.start(), qPrintable(sim.error()));

        QtSerialLine line;
        QSignalSpy opened(&line, &Line::opened);
        QSignalSpy closed(&line, &Line::closed);
        const Result first = download(line, portOf(sim.linkPath()));
        QCOMPARE(first.error, QString());
        QCOMPARE(first.lines, QStringList({"15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F2]",
                                           "15.03.2007 08:00:00 - UserID: 1234 / Normal - OK [F3]"}));
        closeLine(line);

        // A second run finds the line again, and nothing left on it.
        const Result second = download(line, portOf(sim.linkPath()));
        QCOMPARE(second.error, QString());
        QVERIFY(second.lines.isEmpty());
        closeLine(line);
        QCOMPARE(opened.size(), 2);
        QCOMPARE(closed.size(), 2);
        QCOMPARE(sim.stop(), 0);
    }

    // The generated day is the same for a seed and renders as valid
    // passages, mostly successful.
    void generatedRecordsAreRepeatableDays()
    {
        QStringList downloads[2];
        for (QStringList &lines : downloads) {
            TerminalSim sim({"--records", "150", "--seed", "7", "--baud", "0"});
            QVERIFY2(sim.start(), qPrintable(sim.error()));
            QtSerialLine line;
            const Result result = download(line, portOf(sim.linkPath()));
            QCOMPARE(result.error, QString());
            lines = result.lines;
            QCOMPARE(sim.stop(), 0);
        }
        QCOMPARE(downloads[0], downloads[1]);
        QCOMPARE(downloads[0].size(), 150);

        const QDate today = QDate::currentDate();
        int departures = 0;
        for (const QString &text : downloads[0]) {
            const QDateTime moment = QDateTime::fromString(text.left(19), "dd.MM.yyyy HH:mm:ss");
            QVERIFY2(moment.isValid() && moment.date() <= today && moment.date() > today.addDays(-7),
                     qPrintable(text));
            QVERIFY2(!text.contains("Greska"), qPrintable(text));
            departures += text.endsWith("Normal - OK [F3]");
        }
        QVERIFY2(departures > 40, qPrintable(QString::number(departures)));
    }

    void faults_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("error");

        const QStringList three{"--records", "3", "--baud", "0"};
        QTest::newRow("silent") << three + QStringList{"--fault", "silent"} << 0
                                << "Terminal ne odgovara!";
        QTest::newRow("silent after two") << three + QStringList{"--fault", "silent", "--fault-after", "2"}
                                          << 2 << "Terminal ne odgovara!";
        QTest::newRow("stops inside the frame") << three + QStringList{"--fault", "truncate"} << 0
                                                << "Terminal nije zavrsio odgovor!";
        QTest::newRow("no stop byte, paced") << QStringList{"--records", "3", "--fault", "no-stop",
                                                            "--fault-after", "1", "--baud", "19200"}
                                             << 1 << "Terminal nije zavrsio odgovor!";
        QTest::newRow("Length 9") << three + QStringList{"--fault", "bad-length", "--fault-after", "1"} << 1
                                  << "Range check error";
        QTest::newRow("line closed mid-download")
            << three + QStringList{"--fault", "hangup", "--fault-after", "2"} << 2
            << "ReadFile function failed COM2 (%1): the device was removed or the line was hung up";
        QTest::newRow("noise before every frame") << three + QStringList{"--fault", "garbage"} << 3 << "";
        QTest::newRow("wrong checksums") << three + QStringList{"--fault", "bad-checksum"} << 3 << "";
    }

    void faults()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, records);
        QFETCH(QString, error);
        TerminalSim sim(arguments);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QtSerialLine line;
        error.replace(QStringLiteral("%1"), sim.linkPath());
        const Result result = download(line, portOf(sim.linkPath(), QStringLiteral("COM2")));
        line.close();
        QCOMPARE(result.lines.size(), records);
        if (error.isEmpty())
            QCOMPARE(result.error, QString());
        else
            QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
        QCOMPARE(sim.stop(), 0);
    }

    // While the terminal is silent the wait costs no processor time, and
    // the event loop goes on serving the program's own events.
    void waitServesEventsWithoutSpinning_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QString>("error");
        QTest::newRow("bound passes") << "" << "Terminal ne odgovara!";
        QTest::newRow("operator ends the program") << "cancel" << "Prijem podataka prekinut!";
        QTest::newRow("port closed under the wait") << "close"
                                                    << "ReadFile function failed COM2 (%1): ";
    }

    void waitServesEventsWithoutSpinning()
    {
        QFETCH(QString, handler);
        QFETCH(QString, error);
        TerminalSim sim({"--fault", "silent"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QtSerialLine line;
        Download run(line, DownloadBounds{1000ms, 300ms});
        error.replace(QStringLiteral("%1"), sim.linkPath());

        int ticks = 0;
        int ticksAtEnd = -1;
        QString text;
        QObject::connect(&run, &Download::ended, [&](const QString &ended) {
            text = ended;
            ticksAtEnd = ticks;
        });
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 5 && handler == "cancel")
                run.stop();
            if (ticks == 5 && handler == "close")
                line.close();
        });

        const double cpuBefore = processCpuSeconds();
        QElapsedTimer clock;
        clock.start();
        run.start(portOf(sim.linkPath(), QStringLiteral("COM2")), [](const QString &) {});
        ticker.start(100);
        QVERIFY(QTest::qWaitFor([&] { return !run.isActive(); }, 10000));
        const qint64 waited = clock.elapsed();
        const double cpu = processCpuSeconds() - cpuBefore;
        QVERIFY2(text.startsWith(error), qPrintable(text));
        // The ticks went on while the download waited.
        QVERIFY2(ticksAtEnd >= 4, qPrintable(QString::number(ticksAtEnd)));
        QVERIFY2(cpu < 0.1 * double(waited) / 1000.0, qPrintable(QString::number(cpu)));
        line.close();
        QCOMPARE(sim.stop(), 0);
    }

    void wrongRequestIsReported()
    {
        TerminalSim sim({"--records", "1"});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QtSerialLine line;
        QSignalSpy opened(&line, &Line::opened);
        line.open(portOf(sim.linkPath()));
        QVERIFY(opened.wait(5000));
        TPaket paket;
        paket.Code = 0x31;
        CompletePaket(paket, kRequestStart);
        QSignalSpy written(&line, &Line::bytesWritten);
        line.write(PaketToStream(paket));
        QVERIFY(written.wait(5000));
        QTRY_VERIFY(sim.stderrText().contains("malformed request 06 02 00 00 00 0a 01 31 44 03"));
        line.close();
        QCOMPARE(sim.stop(), 1);
    }

    void missingPortFailsToOpen()
    {
        QTemporaryDir dir;
        QtSerialLine line;
        QSignalSpy opened(&line, &Line::opened);
        QSignalSpy failed(&line, &Line::failed);
        QSignalSpy closed(&line, &Line::closed);
        line.open(portOf(dir.filePath("no-such-port"), QStringLiteral("COM2")));
        // Never from inside the call.
        QCOMPARE(failed.size(), 0);
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("Unable to open com port COM2 (%1): No such file or directory")
                     .arg(dir.filePath("no-such-port")));
        QVERIFY(!line.isOpen());
        // A write on the line that did not open fails it again, and no
        // opening or closing is ever reported.
        line.write("\x06");
        QVERIFY(failed.wait(5000));
        QVERIFY(failed.last().first().toString().startsWith(QStringLiteral("WriteFile function failed COM2")));
        QCOMPARE(opened.size(), 0);
        QCOMPARE(closed.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"
