// The terminal's line over TCP, as to a serial device server: the forms of
// its device, downloads from the simulator listening on loopback, and the
// ways a connection fails, each reported once the call has returned.

#include "core/texts.h"
#include "support/terminal_sim.h"
#include "terminal/line_factory.h"
#include "terminal/paket.h"
#include "terminal/qt_serial_line.h"
#include "terminal/record_line.h"
#include "terminal/tcp_line.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Long enough for a loaded machine to move a few hundred bytes over
// loopback; a row that passes never waits it out.
constexpr std::chrono::milliseconds kExchangeBound = 20s;
// How long a silent peer is watched for a failure that must not come.
constexpr std::chrono::milliseconds kQuietBound = 1500ms;
// A refused connection is known at once; this only has to be far below
// the connect bound.
constexpr std::chrono::milliseconds kRefusedBound = 2s;
// What the event loop may add to the connect bound.
constexpr std::chrono::milliseconds kBoundSlack = 2s;

const QString kPort = QStringLiteral("COM3");

QString failureText(Text lead, const QString &device, const QString &reason)
{
    return operatorText(lead) + u' ' + kPort + QStringLiteral(" (") + device + QStringLiteral("): ")
           + reason;
}

// A collection run in miniature, driven by the line's signals alone: asks
// for the next record once the line is open and after every record, until
// the terminal has none left. Every signal of the line lands in `events`.
class Exchange
{
public:
    explicit Exchange(Line &line) : m_line(line)
    {
        QObject::connect(&line, &Line::opened, [this] {
            events << QStringLiteral("opened");
            request();
        });
        QObject::connect(&line, &Line::closed, [this] { events << QStringLiteral("closed"); });
        QObject::connect(&line, &Line::failed, [this](const QString &text) {
            events << QStringLiteral("failed");
            failure = text;
        });
        QObject::connect(&line, &Line::readyRead, [this] { take(m_line.readAll()); });
    }

    bool finished() const { return ended || !failure.isEmpty(); }
    // For the next opening of the same line.
    void reset()
    {
        records.clear();
        events.clear();
        failure.clear();
        ended = false;
        m_decoder = FrameDecoder();
    }

    QStringList records;
    QStringList events;
    QString failure;
    bool ended = false;   // the terminal said it has nothing left

private:
    void request() { m_line.write(FrameBytes(kRequestStart, kRecordRequest)); }

    void take(const QByteArray &bytes)
    {
        for (const char byte : bytes) {
            if (!m_decoder.feed(quint8(byte)))
                continue;
            const TPaket paket = m_decoder.paket();
            m_decoder = FrameDecoder();
            if (paket.Code != kRecordFollows) {
                ended = true;
                return;
            }
            records << PaketToText(paket);
            request();
        }
    }

    Line &m_line;
    FrameDecoder m_decoder;
};

// A loopback port that nothing listens on.
quint16 refusingPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// An exchange that ended well leaves the line open; closing it says closed,
// after opened and nothing else.
void verifyClosesCleanly(Line &line, const Exchange &exchange)
{
    QVERIFY(line.isOpen());
    line.close();
    QVERIFY(!line.isOpen());
    QVERIFY(QTest::qWaitFor([&] { return exchange.events.size() == 2; },
                            int(kExchangeBound.count())));
    QCOMPARE(exchange.events, QStringList({"opened", "closed"}));
}

} // namespace

class TestTcpLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deviceForms_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("host");   // empty: not a device
        QTest::addColumn<int>("port");

        QTest::newRow("IPv4 address") << "tcp://10.0.0.7:4001" << "10.0.0.7" << 4001;
        QTest::newRow("host name, scheme in capitals") << "TCP://Ser-1.site.local:23"
                                                       << "Ser-1.site.local" << 23;
        QTest::newRow("IPv6 in brackets") << "tcp://[fe80::1]:4001" << "fe80::1" << 4001;
        QTest::newRow("highest port") << "tcp://localhost:65535" << "localhost" << 65535;
        QTest::newRow("serial device") << "/dev/ttyUSB0" << "" << 0;
        QTest::newRow("other scheme") << "udp://10.0.0.7:4001" << "" << 0;
        QTest::newRow("nothing after the scheme") << "tcp://" << "" << 0;
        QTest::newRow("no port") << "tcp://10.0.0.7" << "" << 0;
        QTest::newRow("empty port") << "tcp://10.0.0.7:" << "" << 0;
        QTest::newRow("port 0") << "tcp://10.0.0.7:0" << "" << 0;
        QTest::newRow("port above 65535") << "tcp://10.0.0.7:65536" << "" << 0;
        QTest::newRow("port with letters") << "tcp://10.0.0.7:40o1" << "" << 0;
        QTest::newRow("signed port") << "tcp://10.0.0.7:+4001" << "" << 0;
        QTest::newRow("blank before the port") << "tcp://10.0.0.7: 4001" << "" << 0;
        QTest::newRow("no host") << "tcp://:4001" << "" << 0;
        QTest::newRow("blank in the host") << "tcp://ser 1:4001" << "" << 0;
        QTest::newRow("path") << "tcp://10.0.0.7:4001/" << "" << 0;
        QTest::newRow("user") << "tcp://admin@10.0.0.7:4001" << "" << 0;
        QTest::newRow("short IPv4") << "tcp://10.7:4001" << "" << 0;
        QTest::newRow("IPv4 part above 255") << "tcp://10.0.0.256:4001" << "" << 0;
        QTest::newRow("label begins with a hyphen") << "tcp://-ser.site:4001" << "" << 0;
        QTest::newRow("empty label") << "tcp://ser..site:4001" << "" << 0;
        QTest::newRow("IPv6 without brackets") << "tcp://fe80::1:4001" << "" << 0;
        QTest::newRow("IPv6 bracket left open") << "tcp://[fe80::1:4001" << "" << 0;
        QTest::newRow("IPv4 in brackets") << "tcp://[10.0.0.7]:4001" << "" << 0;
    }

    void deviceForms()
    {
        QFETCH(QString, device);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto parsed = parseTcpDevice(device);
        QCOMPARE(parsed.has_value(), !host.isEmpty());
        if (parsed) {
            QCOMPARE(parsed->host, host);
            QCOMPARE(int(parsed->port), port);
        }
    }

    // Every tcp:// device gets the TCP line, a malformed one too, so that
    // its fault is reported as such rather than as a missing serial port.
    void lineForDevice_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("tcp");
        QTest::newRow("tcp") << "tcp://10.0.0.7:4001" << true;
        QTest::newRow("TCP in capitals") << "TCP://10.0.0.7:4001" << true;
        QTest::newRow("malformed tcp") << "tcp://10.0.0.7" << true;
        QTest::newRow("serial port") << "/dev/ttyS1" << false;
        QTest::newRow("windows port") << "COM2" << false;
        QTest::newRow("empty") << "" << false;
    }

    void lineForDevice()
    {
        QFETCH(QString, device);
        QFETCH(bool, tcp);
        bool serialMade = false;
        const auto line = makeLine(device, [&]() -> std::unique_ptr<Line> {
            serialMade = true;
            return std::make_unique<TcpLine>();   // stands in for the serial line
        });
        QVERIFY(line);
        QCOMPARE(serialMade, !tcp);
    }

    // A run reads the port's device at its start: one line object serves a
    // pseudo-terminal and a device server in turn, each opening on the
    // line its device names, and every signal of both reaches the run.
    void chosenLineFollowsEachOpening_data()
    {
        QTest::addColumn<QStringList>("devices");   // "pty" or "tcp", one per opening
        QTest::addColumn<QList<int>>("records");    // taken by each opening

        // Records served stay served: a second opening of the same
        // simulator finds none left.
        QTest::newRow("serial, tcp, serial again") << QStringList{"pty", "tcp", "pty"}
                                                   << QList<int>{3, 2, 0};
        QTest::newRow("tcp first, then serial") << QStringList{"tcp", "pty"} << QList<int>{2, 3};
        QTest::newRow("tcp twice") << QStringList{"tcp", "tcp"} << QList<int>{2, 0};
    }

    void chosenLineFollowsEachOpening()
    {
        QFETCH(QStringList, devices);
        QFETCH(QList<int>, records);

        QTemporaryDir dir;
        const QString servedPty = dir.filePath(QStringLiteral("served-pty"));
        const QString servedTcp = dir.filePath(QStringLiteral("served-tcp"));
        TerminalSim pty({"--records", "3", "--baud", "0", "--served", servedPty});
        TerminalSim tcp({"--records", "2", "--baud", "0", "--served", servedTcp},
                        TerminalSim::Transport::Tcp);
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        QVERIFY2(tcp.start(), qPrintable(tcp.error()));

        ChosenLine line([] { return std::make_unique<QtSerialLine>(); });
        Exchange exchange(line);
        QStringList taken;
        for (qsizetype i = 0; i < devices.size(); ++i) {
            const bool overTcp = devices.at(i) == QStringLiteral("tcp");
            exchange.reset();
            line.open(PortSettings{overTcp ? tcp.device() : pty.device(), kPort});
            QVERIFY(QTest::qWaitFor([&] { return exchange.finished(); },
                                    int(kExchangeBound.count())));
            QVERIFY2(exchange.failure.isEmpty(), qPrintable(exchange.failure));
            QCOMPARE(exchange.records.size(), records.at(i));
            taken += exchange.records;
            verifyClosesCleanly(line, exchange);
            if (QTest::currentTestFailed())
                return;
        }
        QStringList served = readLines(servedPty) + readLines(servedTcp);
        served.sort();
        taken.sort();
        QCOMPARE(taken, served);
        QCOMPARE(pty.stop(), 0);
        QCOMPARE(tcp.stop(), 0);
    }

    // An opening on the other kind of line ends the one still open: its
    // closed() comes before the new line's opened().
    void chosenLineClosesTheOtherKind()
    {
        TerminalSim pty({"--records", "1", "--baud", "0"});
        TerminalSim tcp({"--records", "1", "--baud", "0"}, TerminalSim::Transport::Tcp);
        QVERIFY2(pty.start(), qPrintable(pty.error()));
        QVERIFY2(tcp.start(), qPrintable(tcp.error()));
        ChosenLine line([] { return std::make_unique<QtSerialLine>(); });
        QStringList events;
        connect(&line, &Line::opened, this, [&] { events << QStringLiteral("opened"); });
        connect(&line, &Line::closed, this, [&] { events << QStringLiteral("closed"); });
        connect(&line, &Line::failed, this, [&](const QString &text) { events << text; });

        line.open(PortSettings{pty.device(), kPort});
        QVERIFY(QTest::qWaitFor([&] { return !events.isEmpty(); }, int(kExchangeBound.count())));
        line.open(PortSettings{tcp.device(), kPort});
        QVERIFY(QTest::qWaitFor([&] { return events.size() >= 3; }, int(kExchangeBound.count())));
        QCOMPARE(events, QStringList({"opened", "closed", "opened"}));
        QVERIFY(line.isOpen());
        line.close();
        QVERIFY(QTest::qWaitFor([&] { return events.size() >= 4; }, int(kExchangeBound.count())));
        QCOMPARE(events.last(), QStringLiteral("closed"));
        QCOMPARE(pty.stop(), 0);
        QCOMPARE(tcp.stop(), 0);
    }

    void downloads_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("records");     // taken before the end or the failure
        QTest::addColumn<bool>("ended");      // the terminal said it has no more
        QTest::addColumn<int>("failure");     // -1, or the Text of the lead
        QTest::addColumn<int>("reason");      // -1, or the Text of the reason

        const int none = -1;
        QTest::newRow("twelve records unpaced")
            << QStringList{"--records", "12", "--baud", "0"} << 12 << true << none << none;
        QTest::newRow("four records paced at 19200")
            << QStringList{"--records", "4", "--baud", "19200"} << 4 << true << none << none;
        QTest::newRow("noise before every frame")
            << QStringList{"--records", "3", "--baud", "0", "--fault", "garbage"} << 3 << true
            << none << none;
        QTest::newRow("dropped mid-frame")
            << QStringList{"--records", "5", "--baud", "0", "--fault", "hangup", "--fault-after", "2"}
            << 2 << false << int(Text::PortReadFailed) << int(Text::TcpConnectionClosed);
        QTest::newRow("dropped mid-frame, paced")
            << QStringList{"--records", "5", "--fault", "hangup", "--fault-after", "1"} << 1
            << false << int(Text::PortReadFailed) << int(Text::TcpConnectionClosed);
        QTest::newRow("reset mid-frame")
            << QStringList{"--records", "5", "--baud", "0", "--fault", "reset", "--fault-after", "3"}
            << 3 << false << int(Text::PortReadFailed) << none;
    }

    // What the terminal handed out arrives, record by record, in order;
    // a connection that ends mid-frame fails the line with the port's
    // read lead and keeps what came before.
    void downloads()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, records);
        QFETCH(bool, ended);
        QFETCH(int, failure);
        QFETCH(int, reason);

        QTemporaryDir dir;
        const QString served = dir.filePath(QStringLiteral("served"));
        TerminalSim sim(arguments + QStringList{"--served", served}, TerminalSim::Transport::Tcp);
        QVERIFY2(sim.start(), qPrintable(sim.error()));

        TcpLine line;
        Exchange exchange(line);
        line.open(PortSettings{sim.device(), kPort});
        QVERIFY(QTest::qWaitFor([&] { return exchange.finished(); }, int(kExchangeBound.count())));

        QCOMPARE(exchange.records, readLines(served).mid(0, records));
        QCOMPARE(exchange.records.size(), records);
        QCOMPARE(exchange.ended, ended);
        if (failure < 0) {
            QCOMPARE(exchange.failure, QString());
            verifyClosesCleanly(line, exchange);
            if (QTest::currentTestFailed())
                return;
        } else {
            const QString lead = failureText(Text(failure), sim.device(), QString());
            QVERIFY2(exchange.failure.startsWith(lead), qPrintable(exchange.failure));
            if (reason >= 0)
                QCOMPARE(exchange.failure, lead + operatorText(Text(reason)));
                // A failed line is closed; the failure stands for its close.
            QVERIFY(!line.isOpen());
            QCOMPARE(exchange.events, QStringList({"opened", "failed"}));
        }
        QCOMPARE(sim.stop(), 0);
    }

    // A peer that says nothing is no fault of the line: it stays open and
    // quiet, and the run's own bounds decide.
    void silentPeerKeepsTheLineOpen()
    {
        TerminalSim sim({"--records", "3", "--fault", "silent"}, TerminalSim::Transport::Tcp);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpLine line;
        Exchange exchange(line);
        line.open(PortSettings{sim.device(), kPort});
        QVERIFY(QTest::qWaitFor([&] { return !exchange.events.isEmpty(); },
                                int(kExchangeBound.count())));
        QVERIFY(!QTest::qWaitFor([&] { return exchange.events.size() > 1; },
                                 int(kQuietBound.count())));
        QCOMPARE(exchange.events, QStringList({"opened"}));
        QVERIFY(line.isOpen());
        QVERIFY(exchange.records.isEmpty());
        QCOMPARE(sim.stop(), 0);
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("reason");   // empty: any reason
        QTest::addColumn<int>("boundMs");      // the failure comes before this

        const QString malformed = operatorText(Text::TcpDeviceMalformed);
        const int connectBound = int((kTcpConnectBound + kBoundSlack).count());
        QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(refusingPort())
                                 << "Connection refused" << int(kRefusedBound.count());
        // Nothing answers there: no route, or packets that go nowhere.
        QTest::newRow("unreachable") << "tcp://10.255.255.1:4001" << "" << connectBound;
        QTest::newRow("no such host") << "tcp://zvterm.invalid:4001" << "" << connectBound;
        QTest::newRow("no port") << "tcp://127.0.0.1" << malformed << int(kRefusedBound.count());
        QTest::newRow("port 0") << "tcp://127.0.0.1:0" << malformed << int(kRefusedBound.count());
        QTest::newRow("port too large") << "tcp://127.0.0.1:70000" << malformed
                                        << int(kRefusedBound.count());
        QTest::newRow("path") << "tcp://127.0.0.1:4001/x" << malformed << int(kRefusedBound.count());
        QTest::newRow("no host") << "tcp://:4001" << malformed << int(kRefusedBound.count());
    }

    // A connection that cannot be made is the port's open failure, after
    // open() has returned, within its bound, and never an open line.
    void connectFailures()
    {
        QFETCH(QString, device);
        QFETCH(QString, reason);
        QFETCH(int, boundMs);

        TcpLine line;
        Exchange exchange(line);
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, [&] { exchange.events << QStringLiteral("bound"); });
        bound.start(boundMs);
        line.open(PortSettings{device, kPort});
        QVERIFY(exchange.events.isEmpty());
        QVERIFY(!line.isOpen());
        QVERIFY(QTest::qWaitFor([&] { return !exchange.events.isEmpty(); },
                                boundMs + int(kExchangeBound.count())));
        if (exchange.events.first() == QLatin1String("opened") && reason.isEmpty())
            QSKIP("this network accepts a connection to any address, as an intercepting "
                  "proxy does; the bound itself is tried in connectBoundPasses");
        QCOMPARE(exchange.events, QStringList({"failed"}));
        const QString lead = failureText(Text::PortOpenFailed, device, QString());
        QVERIFY2(exchange.failure.startsWith(lead), qPrintable(exchange.failure));
        if (!reason.isEmpty())
            QCOMPARE(exchange.failure, lead + reason);
        QVERIFY(!line.isOpen());
    }

    // A peer that accepts nothing within the bound: the bound's own text.
    void connectBoundPasses()
    {
        // A listener that accepts nothing and has room for one waiting
        // connection: once that is taken, the system leaves the next
        // one's handshake unanswered.
        QTcpServer server;
        server.setListenBacklogSize(0);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        server.pauseAccepting();
        QTcpSocket waiting;
        waiting.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(waiting.waitForConnected(int(kExchangeBound.count())));

        const QString device = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        TcpLine line(300ms);
        Exchange exchange(line);
        line.open(PortSettings{device, kPort});
        QVERIFY(QTest::qWaitFor([&] { return !exchange.events.isEmpty(); },
                                int(kExchangeBound.count())));
        QCOMPARE(exchange.events, QStringList({"failed"}));
        QCOMPARE(exchange.failure, failureText(Text::PortOpenFailed, device,
                                               operatorText(Text::TcpConnectTimedOut, {"0.3"})));
        QVERIFY(!line.isOpen());
    }

    // A run opens the line again for each collection; what an attempt it
    // gave up on would have said never reaches the next one.
    void reopenForgetsTheLastAttempt()
    {
        TerminalSim sim({"--records", "2", "--baud", "0"}, TerminalSim::Transport::Tcp);
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        TcpLine line;
        Exchange exchange(line);

        line.open(PortSettings{QStringLiteral("tcp://127.0.0.1:%1").arg(refusingPort()), kPort});
        line.close();
        line.open(PortSettings{QStringLiteral("tcp://bad"), kPort});
        line.open(PortSettings{sim.device(), kPort});
        QVERIFY(QTest::qWaitFor([&] { return exchange.finished(); }, int(kExchangeBound.count())));
        QCOMPARE(exchange.events, QStringList({"opened"}));
        QCOMPARE(exchange.records.size(), 2);

        // Open again while open: the old connection closes first.
        exchange.ended = false;
        line.open(PortSettings{sim.device(), kPort});
        QVERIFY(QTest::qWaitFor([&] { return exchange.finished(); }, int(kExchangeBound.count())));
        QCOMPARE(exchange.events, QStringList({"opened", "closed", "opened"}));
        QCOMPARE(exchange.records.size(), 2);   // the terminal had nothing left
        line.close();
        QCOMPARE(sim.stop(), 0);
    }

    // Writing to a line that is not open is the port's write failure,
    // reported after the call.
    void writeWhileClosed()
    {
        TcpLine line;
        Exchange exchange(line);
        const QString device = QStringLiteral("tcp://127.0.0.1:%1").arg(refusingPort());
        line.open(PortSettings{device, kPort});
        line.close();
        line.write(FrameBytes(kRequestStart, kRecordRequest));
        QVERIFY(exchange.events.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !exchange.events.isEmpty(); },
                                int(kExchangeBound.count())));
        QCOMPARE(exchange.events, QStringList({"failed"}));
        QCOMPARE(exchange.failure, failureText(Text::PortWriteFailed, device,
                                               operatorText(Text::PortNotOpen)));
    }
};

QTEST_GUILESS_MAIN(TestTcpLine)
#include "tst_tcp_line.moc"
