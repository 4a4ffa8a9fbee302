// zelvanor-collect as cron or systemd runs it: the program itself, a
// simulated terminal on a pseudo-terminal, settings files and the Firebird
// server, with the rows read back by isql-fb.

#include "app/health_check.h"
#include "core/clock.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "db/transfer.h"
#include "settings/file_registry.h"
#include "settings/settings_store.h"
#include "support/firebird_fixture.h"
#include "support/stored_passages.h"
#include "support/terminal_sim.h"
#include "terminal/download.h"
#include "terminal/tcp_line.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds kRunBound{60000};
// What a program adds to a run's own bound before the run starts: loading,
// reading its settings, opening the database.
constexpr std::chrono::milliseconds kStartUpAllowance{10000};

// Terminal records as zvterm-sim reads them: second, minute, hour, day,
// month, -, year, -, event, key, user (4 bytes), -, -.
const QString kRecords = QStringLiteral(
    "# 5 March 2024\n"
    "00 00 08 05 03 00 18 00 01 00 00 00 00 11 00 00\n"   // 17 arrives 08:00:00
    "00 05 08 05 03 00 18 00 01 01 00 00 00 17 00 00\n"   // 23 arrives 08:05:00, F1
    "1e 0a 0c 05 03 00 18 00 00 00 00 00 00 2a 00 00\n"   // 42 denied 12:10:30
    "1f 1d 10 05 03 00 18 00 01 03 00 00 00 11 00 00\n"); // 17 leaves 16:29:31, F3

const QStringList kLines{
    QStringLiteral("05.03.2024 08:00:00 - UserID: 17 / Normal - OK"),
    QStringLiteral("05.03.2024 08:05:00 - UserID: 23 / Normal - OK [F1]"),
    QStringLiteral("05.03.2024 12:10:30 - UserID: 42 / Normal - DENIED"),
    QStringLiteral("05.03.2024 16:29:31 - UserID: 17 / Normal - OK [F3]"),
};

const QStringList kRows{
    "17", "0", "2024-03-05", "08:00:00.0000", "2024-03-05", "16:29:31.0000", "8", "30",
    "23", "1", "2024-03-05", "08:05:00.0000", "<null>", "<null>", "<null>", "<null>",
};


struct Finished
{
    int exitCode = -1;
    QStringList out;   // stdout, line by line
    QString err;
    // It ended before a timer set to its bound when it started went off.
    bool withinBound = false;
};

// A loopback port that nothing listens on.
quint16 refusingPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class TestCollectE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void collectsIntoTheDatabase_data();
    void collectsIntoTheDatabase();
    void keepsFailedTransferForTheNextRun();
    void takesOverAnOldPendingFile();
    void emptyTerminalStillNeedsTheDatabase();
    void processesADayFile();
    void unansweredQuestionFails();
    void runsOverTcp_data();
    void runsOverTcp();

private:
    // A file of the four records, for the simulator's --records-file.
    QString writeRecords() const;
    // The settings files of a collector on `database`, whose COM2 is `device`.
    void writeSettings(const QString &database, const QString &device, bool serverName);
    void setDevice(const QString &port, const QString &device);
    // Runs zelvanor-collect; `bound` is when it should have ended by.
    Finished run(const QStringList &arguments, std::chrono::milliseconds bound = kRunBound);
    QStringList rows(const QString &database) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCollectE2e::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCollectE2e::setDevice(const QString &port, const QString &device)
{
    FileRegistry registry(m_dir->filePath(QStringLiteral("user.reg")),
                          m_dir->filePath(QStringLiteral("machine.reg")));
    registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"), port,
                      RegValue::string(device));
}

void TestCollectE2e::writeSettings(const QString &database, const QString &device, bool serverName)
{
    FileRegistry registry(m_dir->filePath(QStringLiteral("user.reg")),
                          m_dir->filePath(QStringLiteral("machine.reg")));
    SettingsStore settings(registry);
    settings.write(settings::databaseName, database);
    settings.write(settings::comPort, 2);
    registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                      QStringLiteral("COM2"), RegValue::string(device));
    if (serverName)
        registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                          RegValue::string(QStringLiteral("local")));
    registry.setValue(RegRoot::LocalMachine, QStringLiteral("SOFTWARE\\TRELO Computers"),
                      QStringLiteral("sys_pass"),
                      RegValue::string(fbtest::EncodeSysPass(fbtest::serverEnv().password)));
}

Finished TestCollectE2e::run(const QStringList &arguments, std::chrono::milliseconds bound)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), m_dir->filePath(QStringLiteral("user.reg")));
    env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"),
               m_dir->filePath(QStringLiteral("machine.reg")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir->path());
    // Which comes first, the end of the program or its bound.
    QStringList order;
    QTimer marker;
    marker.setSingleShot(true);
    QObject::connect(&marker, &QTimer::timeout, [&] { order << QStringLiteral("bound"); });
    QObject::connect(&process, &QProcess::finished, [&] { order << QStringLiteral("ended"); });
    process.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"), arguments);
    marker.start(bound);
    Finished finished;
    if (!QTest::qWaitFor([&] { return order.contains(QStringLiteral("ended")); },
                         int(std::max(bound, kRunBound).count()))) {
        process.kill();
        process.waitForFinished();
        finished.err = QStringLiteral("zelvanor-collect did not finish: ") + process.errorString();
        return finished;
    }
    finished.withinBound = order.first() == QStringLiteral("ended");
    finished.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

QString TestCollectE2e::writeRecords() const
{
    const QString path = m_dir->filePath(QStringLiteral("records.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(kRecords.toUtf8()) != kRecords.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QStringList TestCollectE2e::rows(const QString &database) const
{
    return fbtest::isqlValues(database, QStringLiteral(
        "select zapid, fkey, datum_in, vreme_in, datum_out, vreme_out, sati, minuta "
        "from zv_log order by zapid, fkey;"));
}

// The messages of status-log lines. Each line must start with the system's
// short date and long time; one that does not comes back marked.
static QStringList messages(const QStringList &lines)
{
    const QLocale locale = QLocale::system();
    const QString format = shortDateLongTimeFormat();
    QStringList out;
    for (const QString &line : lines) {
        const qsizetype cut = line.indexOf(QStringLiteral(" - "));
        const bool dated = cut > 0 && locale.toDateTime(line.left(cut), format).isValid();
        out << (dated ? line.mid(cut + 3) : QStringLiteral("undated: ") + line);
    }
    return out;
}

// The day file a run saved to, as its status log names it: the program
// takes the date when it saves, so a run across midnight saves to the new
// day's file. Empty when no save is reported.
static QString savedDayFile(const Finished &finished)
{
    const QString lead = operatorText(Text::DayFileSaved);
    for (const QString &message : messages(finished.out)) {
        if (message.startsWith(lead))
            return message.mid(lead.size());
    }
    return {};
}

// Whether `name` is the day file of a date from `first` to today.
static bool isDayFileSince(const QString &name, const QDate &first)
{
    for (QDate day = first; day <= QDate::currentDate(); day = day.addDays(1)) {
        if (name == dayFileName(day))
            return true;
    }
    return false;
}

void TestCollectE2e::collectsIntoTheDatabase_data()
{
    QTest::addColumn<bool>("databaseSet");
    QTest::addColumn<QStringList>("transferNotes");
    QTest::addColumn<QString>("port");   // given with --port; COM2 is then no device
    const QStringList transferred{"4" + operatorText(Text::Transferred),
                                  summaryLine({.arrived = 2, .closed = 1})};
    QTest::newRow("database set") << true << transferred << QString();
    // As in the window: the records go to the day file, and the transfer
    // says why they go nowhere else.
    QTest::newRow("no database set") << false << QStringList{operatorText(Text::NoDatabaseSet)}
                                     << QString();
    QTest::newRow("port on the command line") << true << transferred << "COM3";
}

void TestCollectE2e::collectsIntoTheDatabase()
{
    QFETCH(bool, databaseSet);
    QFETCH(QStringList, transferNotes);
    QFETCH(QString, port);
    TerminalSim sim({QStringLiteral("--records-file"), writeRecords(), QStringLiteral("--baud"),
                     QStringLiteral("19200")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const QString database = databaseSet
        ? fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("collect-e2e"))
        : QString();
    writeSettings(database, sim.linkPath(), true);
    QStringList arguments;
    if (!port.isEmpty()) {
        setDevice(QStringLiteral("COM2"), m_dir->filePath(QStringLiteral("ttyNone")));
        setDevice(port, sim.linkPath());
        arguments << QStringLiteral("--port") << port;
    }

    const QDate started = QDate::currentDate();
    const Finished finished = run(arguments);

    QVERIFY2(finished.exitCode == 0, qPrintable(finished.err + finished.out.join(u'\n')));
    QCOMPARE(finished.err, QString());
    const QString dayFile = savedDayFile(finished);
    QVERIFY2(isDayFileSince(dayFile, started), qPrintable(dayFile));
    QCOMPARE(messages(finished.out),
             QStringList({"Uspostavljanje veze u toku...", "Veza uspesno uspostavljena!",
                          "Prenos podataka zavrsen. Poslat signal za prekid veze...",
                          "Veza uspesno prekinuta!", "Log zapamcen u fajl: " + dayFile})
                 + transferNotes + QStringList{"Log obrisan!"});

    const QStringList saved = readDayFile(m_dir->filePath(dayFile));
    QCOMPARE(saved.mid(0, 4), kLines);
    QCOMPARE(saved.size(), 5);
    QVERIFY2(saved.last().endsWith(QStringLiteral(": Nema vise podataka...")), qPrintable(saved.last()));
    // The journal and the time of the last run are the port's.
    const QString used = port.isEmpty() ? QStringLiteral("COM2") : port;
    Journal journal(journalPath(m_dir->path(), used));
    journal.recover();
    QCOMPARE(journal.lines(), QStringList());
    QVERIFY(lastSuccessfulRun(m_dir->path(), used).has_value());
    QVERIFY(!lastSuccessfulRun(m_dir->path(), port.isEmpty() ? "COM3" : "COM2").has_value());

    if (databaseSet)
        QCOMPARE(rows(database), kRows);
    QCOMPARE(sim.stop(), 0);
}

// The terminal hands each record out once. A run whose transfer fails keeps
// its lines in its journal for the next one, as the window's pane does, and
// the next run with the database back transfers them: every record reaches
// the database, and the day file holds each line once.
void TestCollectE2e::keepsFailedTransferForTheNextRun()
{
    TerminalSim sim({QStringLiteral("--records-file"), writeRecords(), QStringLiteral("--baud"),
                     QStringLiteral("19200")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const QString database =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("retry-e2e"));
    const auto kept = [&] {
        Journal journal(journalPath(m_dir->path(), QStringLiteral("COM2")));
        journal.recover();
        return journal.lines();
    };

    writeSettings(fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb"), sim.linkPath(), true);
    const QDate started = QDate::currentDate();
    const Finished failed = run({});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.err.contains(QStringLiteral("Greska u otvaranju baze: ")), qPrintable(failed.err));
    const QStringList first = kept();
    QCOMPARE(first.size(), 5);
    QCOMPARE(first.mid(0, 4), kLines);

    writeSettings(database, sim.linkPath(), true);
    const Finished retried = run({});
    QVERIFY2(retried.exitCode == 0, qPrintable(retried.err + retried.out.join(u'\n')));
    QCOMPARE(messages(retried.out).first(), QStringLiteral("Vraceno redova iz prekinutog rada: 5"));
    QCOMPARE(rows(database), kRows);
    QCOMPARE(kept(), QStringList());
    // The first run's lines once, then the second run's end marker, in one
    // day file or, across midnight, in two.
    QStringList dayFiles{savedDayFile(failed), savedDayFile(retried)};
    for (const QString &name : dayFiles)
        QVERIFY2(isDayFileSince(name, started), qPrintable(name));
    dayFiles.removeDuplicates();
    QStringList saved;
    for (const QString &name : dayFiles)
        saved += readDayFile(m_dir->filePath(name));
    QCOMPARE(saved.size(), 6);
    QCOMPARE(saved.mid(0, 5), first);

    // A third run finds nothing new and stores nothing twice.
    QCOMPARE(run({}).exitCode, 0);
    QCOMPARE(rows(database), kRows);
    QCOMPARE(sim.stop(), 0);
}

// An earlier version kept the lines of a failed transfer in
// zelvanor-collect.pending, already saved to the day file. The first run
// after the update transfers them without saving them again.
void TestCollectE2e::takesOverAnOldPendingFile()
{
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const QString database =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("pending-e2e"));
    writeSettings(database, sim.linkPath(), true);
    const QByteArray kept = kLines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n";
    for (const QString &name : {QStringLiteral("zelvanor-collect.pending"), dayFileName(QDate::currentDate())}) {
        QFile file(m_dir->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }

    const Finished finished = run({});

    QVERIFY2(finished.exitCode == 0, qPrintable(finished.err + finished.out.join(u'\n')));
    QCOMPARE(rows(database), kRows);
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("zelvanor-collect.pending"))));
    const QStringList saved = readDayFile(m_dir->filePath(dayFileName(QDate::currentDate())));
    QCOMPARE(saved.mid(0, 4), kLines);
    QCOMPARE(saved.size(), 5);   // and the run's end marker
    QCOMPARE(sim.stop(), 0);
}

// A run with nothing to transfer never uses the database, but one that
// could not be opened is still a failure for whoever watches the status:
// otherwise a site whose server is gone looks healthy on every quiet run.
void TestCollectE2e::emptyTerminalStillNeedsTheDatabase()
{
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const QString database = fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb");
    writeSettings(database, sim.linkPath(), true);

    const Finished finished = run({});

    QCOMPARE(finished.exitCode, 1);
    QVERIFY2(finished.err.contains(QStringLiteral("Greska u otvaranju baze: ") + database + u'!'),
             qPrintable(finished.err));
    // The terminal was still read, and its end marker kept.
    const QStringList saved = readDayFile(m_dir->filePath(dayFileName(QDate::currentDate())));
    QCOMPARE(saved.size(), 1);
    QVERIFY2(saved.last().endsWith(QStringLiteral(": Nema vise podataka...")), qPrintable(saved.last()));
    QVERIFY(!lastSuccessfulRun(m_dir->path(), QStringLiteral("COM2")).has_value());
    QCOMPARE(sim.stop(), 0);
}

void TestCollectE2e::processesADayFile()
{
    const QString database =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("process-e2e"));
    writeSettings(database, QStringLiteral("/nonexistent/tty"), true);
    const QString loaded = m_dir->filePath(QStringLiteral("2024_3_5.txt"));
    {
        QFile file(loaded);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kLines.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
    }

    const Finished finished = run({QStringLiteral("--process"), loaded});

    QVERIFY2(finished.exitCode == 0, qPrintable(finished.err + finished.out.join(u'\n')));
    QCOMPARE(messages(finished.out),
             (QStringList{"Ucitan log :" + loaded, "4" + operatorText(Text::Transferred), summaryLine({.arrived = 2, .closed = 1}),
                          "Ucitani log prebacen u bazu!",
                          // The information box: success goes to stdout, undated.
                          "undated: Ucitani log prebacen u bazu!", "Ucitani log obrisan!"}));
    QCOMPARE(finished.err, QString());
    QCOMPARE(rows(database), kRows);
}

void TestCollectE2e::unansweredQuestionFails()
{
    // No server name stored: logging in would ask for it.
    const QString database = fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb");
    writeSettings(database, QStringLiteral("/nonexistent/tty"), false);

    const Finished finished = run({});

    QCOMPARE(finished.exitCode, 1);
    QVERIFY2(finished.err.contains(QStringLiteral("Greska u otvaranju baze: ") + database + u'!'),
             qPrintable(finished.err));
    QVERIFY2(finished.err.contains(QStringLiteral("cannot ask \"Baza se nalazi na serveru...")),
             qPrintable(finished.err));
}

void TestCollectE2e::runsOverTcp_data()
{
    QTest::addColumn<QStringList>("simulator");   // its arguments; empty: no simulator
    QTest::addColumn<QString>("device");          // when there is no simulator
    QTest::addColumn<int>("taken");               // record lines the run takes
    QTest::addColumn<int>("lead");                // the Text of its failure, when it fails
    QTest::addColumn<QStringList>("reasons");     // after the port: one of these; none: it succeeds
    QTest::addColumn<int>("bound");   // the run's own in ms, from its start

    const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(refusingPort());
    const int none = -1;
    QTest::newRow("forty records at 19200")
        << QStringList{"--records", "40", "--baud", "19200"} << QString() << 40 << none << QStringList()
        << int(kRunBound.count());
    // A peer that says nothing is judged by the terminal's bound, as a
    // terminal on a serial line is.
    QTest::newRow("silent peer")
        << QStringList{"--records", "40", "--baud", "0", "--fault", "silent", "--fault-after", "4"}
        << QString() << 4 << int(Text::TerminalSilent) << QStringList{QString()}
        << int(kFirstByteBound.count());
    QTest::newRow("dropped mid-frame")
        << QStringList{"--records", "40", "--baud", "19200", "--fault", "hangup", "--fault-after", "6"}
        << QString() << 6 << int(Text::PortReadFailed) << QStringList{operatorText(Text::TcpConnectionClosed)}
        << int(kBetweenBytesBound.count());
    QTest::newRow("reset mid-frame")
        << QStringList{"--records", "40", "--baud", "0", "--fault", "reset", "--fault-after", "3"}
        << QString() << 3 << int(Text::PortReadFailed) << QStringList{operatorText(Text::TcpConnectionClosed)}
        << int(kBetweenBytesBound.count());
    QTest::newRow("refused port") << QStringList() << refused << 0 << int(Text::PortOpenFailed)
                                  << QStringList{QStringLiteral("Connection refused")}
                                  << 0;
    // Not routed anywhere: no answer within the connect bound, or at once
    // the network's word that it is unreachable.
    QTest::newRow("unreachable address")
        << QStringList() << QStringLiteral("tcp://10.255.255.1:4001") << 0
        << int(Text::PortOpenFailed)
        << QStringList{operatorText(Text::TcpConnectTimedOut, {QStringLiteral("5")}),
                       QStringLiteral("Network unreachable"), QStringLiteral("Host unreachable")}
        << int(std::chrono::milliseconds(kTcpConnectBound).count());
}

// A run over a serial device server: the records into the day file and
// zv_log, or a failure that names the port and its address, after which
// the lines taken stay in the day file and in the port's journal for the
// next run, and the run ends within its bound.
void TestCollectE2e::runsOverTcp()
{
    QFETCH(QStringList, simulator);
    QFETCH(QString, device);
    QFETCH(int, taken);
    QFETCH(int, lead);
    QFETCH(QStringList, reasons);
    QFETCH(int, bound);

    // Not a .txt: the day files are those.
    const QString served = m_dir->filePath(QStringLiteral("served.lines"));
    TerminalSim sim(simulator + QStringList{"--served", served}, TerminalSim::Transport::Tcp);
    if (!simulator.isEmpty()) {
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        device = sim.device();
    }
    const QString database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("tcp-e2e"));
    writeSettings(database, device, true);

    const QDate started = QDate::currentDate();
    const Finished finished = run({}, std::chrono::milliseconds(bound) + kStartUpAllowance);
    const QStringList said = messages(finished.out);
    const QString transcript = said.join(u'\n') + u'\n' + finished.err;
    const bool connected = said.contains(QStringLiteral("Veza uspesno uspostavljena!"));
    if (QByteArray(QTest::currentDataTag()) == "unreachable address" && connected)
        QSKIP("this machine's network accepts connections to any address");

    QVERIFY2(finished.withinBound, qPrintable(transcript));
    QCOMPARE(said.value(0), QStringLiteral("Uspostavljanje veze u toku..."));
    QCOMPARE(connected, !simulator.isEmpty());
    const QStringList handedOut = readLines(served);
    const QStringList dayFile = dayFileRecords(m_dir->path());
    Journal journal(journalPath(m_dir->path(), QStringLiteral("COM2")));
    journal.recover();

    if (reasons.isEmpty()) {
        QVERIFY2(finished.exitCode == 0, qPrintable(transcript));
        QCOMPARE(finished.err, QString());
        const QString saved = savedDayFile(finished);
        QVERIFY2(isDayFileSince(saved, started), qPrintable(saved));
        QCOMPARE(said.mid(1), QStringList({"Veza uspesno uspostavljena!",
                                           "Prenos podataka zavrsen. Poslat signal za prekid veze...",
                                           "Veza uspesno prekinuta!", "Log zapamcen u fajl: " + saved,
                                           QString::number(taken) + operatorText(Text::Transferred)})
                                 + said.mid(6, said.size() - 7) + QStringList{"Log obrisan!"});
        QCOMPARE(handedOut.size(), taken);
        QCOMPARE(dayFile, handedOut);
        QCOMPARE(journal.lines(), QStringList());
        verifyStoredOnce(database, handedOut);
    } else {
        QVERIFY2(finished.exitCode == 1, qPrintable(transcript));
        QVERIFY2(finished.err.contains(operatorText(Text::RunFailed)), qPrintable(transcript));
        // The port's failures name the port and the address; the terminal's
        // own do not.
        const bool portFault = Text(lead) != Text::TerminalSilent;
        const QString failure = operatorText(Text::ErrorLead) + operatorText(Text(lead))
                              + (portFault ? QStringLiteral(" COM2 (") + device + QStringLiteral("): ")
                                           : QString());
        const QStringList failures = said.filter(operatorText(Text::ErrorLead));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(std::any_of(reasons.cbegin(), reasons.cend(),
                             [&](const QString &reason) { return failures.first() == failure + reason; }),
                 qPrintable(failures.first()));
        // The lines taken before it are kept: saved after the failure, and
        // in the journal until a run transfers them.
        const qsizetype failedAt = said.indexOf(failures.first());
        const auto savedAt = std::find_if(said.cbegin(), said.cend(), [](const QString &m) {
            return m.startsWith(QStringLiteral("Log zapamcen u fajl: "));
        });
        if (taken > 0)
            QVERIFY2(savedAt - said.cbegin() > failedAt, qPrintable(transcript));
        QVERIFY2(!said.contains(QStringLiteral("Log obrisan!")), qPrintable(transcript));
        // A frame dropped mid-way was handed out and never taken.
        QCOMPARE(dayFile, handedOut.mid(0, taken));
        QCOMPARE(dayFile.size(), taken);
        QCOMPARE(journal.lines(), dayFile);
        QCOMPARE(fbtest::isqlValues(database, QStringLiteral("select count(*) from zv_log;")),
                 QStringList{"0"});
    }
    if (!simulator.isEmpty())
        QCOMPARE(sim.stop(), 0);
}

QTEST_GUILESS_MAIN(TestCollectE2e)
#include "tst_collect_e2e.moc"
