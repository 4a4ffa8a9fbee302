// The programs as a site meets them: ended by signals, read through a pipe
// that closes, and two collectors on two terminals sharing one folder while
// the database comes and goes. Simulated terminals report every record they
// hand out; the day files and zv_log must hold each of them once.

#include "core/intake_line.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "settings/file_registry.h"
#include "settings/settings_store.h"
#include "support/firebird_fixture.h"
#include "support/fetch_posts.h"
#include "support/measured_run.h"
#include "support/private_server.h"
#include "support/site_settings.h"
#include "support/stored_passages.h"
#include "support/terminal_sim.h"
#include "support/tmpfs_mount.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr auto kRunBound = 60s;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif
// A stop waits for the response in flight (half a second at most) and for
// the database to close.
constexpr auto kStopBound = 10s;
// Longer than the listening connection's check period: a check is then
// waiting on the frozen server too.
constexpr auto kCheckMeetsTheFreeze = 3s;
constexpr auto kPoll = 50ms;

// One collector's settings files: its port, the shared day-file folder and
// the database.
class Site
{
public:
    Site(const QString &folder, int port) : m_dir(folder), m_port(port) {}

    QString userFile() const { return m_dir.filePath(QStringLiteral("user%1.reg").arg(m_port)); }
    QString machineFile() const { return m_dir.filePath(QStringLiteral("machine%1.reg").arg(m_port)); }
    QString logs() const { return m_dir.filePath(QStringLiteral("logs")); }

    void write(const QString &database, const QString &device, int interval = 0) const
    {
        QDir().mkpath(logs());
        writeSiteSettings(userFile(), machineFile(), m_port, device, logs(), database, interval);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), userFile());
        env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), machineFile());
        return env;
    }
    QString folder() const { return m_dir.path(); }

    // Sets `process` up to run with these settings.
    void prepare(QProcess &process) const
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(m_dir.path());
    }

    // Starts `program` from the build with these settings.
    void start(QProcess &process, const QString &program) const
    {
        prepare(process);
        process.start(qEnvironmentVariable("ZV_BIN_DIR") + u'/' + program);
    }

    // The exit code of a run of zelvanor-collect, -1 when it crashed or hung;
    // what it printed on both outputs goes to `output` when given.
    int collect(QString *output = nullptr) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        start(process, QStringLiteral("zelvanor-collect"));
        const bool ended = process.waitForFinished(int(std::chrono::milliseconds(kRunBound).count()));
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAll());
        return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QStringList journal() const
    {
        Journal journal(journalPath(logs(), QStringLiteral("COM%1").arg(m_port)));
        journal.recover();
        return journal.lines();
    }

private:
    QDir m_dir;
    int m_port;
};

// A terminal holding `records` records at 19200 baud that reports what it
// hands out, and one collector on it and on a fresh database.
struct OneTerminal
{
    OneTerminal(const QString &folder, int records, fbtest::Where where)
        : served(QDir(folder).filePath(QStringLiteral("served.txt")))
        , sim({"--records", QString::number(records), "--baud", "19200", "--served", served})
        , site(folder, 2)
        , where(where)
    {
    }

    // Starts the simulator and writes the settings; false when the
    // simulator did not start (sim.error() says why).
    bool start(const QString &name, int interval = 0)
    {
        if (!sim.start())
            return false;
        database = fbtest::createTestDatabase(where, name);
        site.write(database, sim.linkPath(), interval);
        return true;
    }

    QStringList handedOut() const { return readLines(served); }

    QString served;
    TerminalSim sim;
    Site site;
    fbtest::Where where;
    QString database;
};

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds bound)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > bound.count())
            return false;
        QTest::qWait(int(kPoll.count()));
    }
    return true;
}

// Whether process `pid` holds `file` open.
bool holdsOpen(qint64 pid, const QString &file)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == file)
            return true;
    return false;
}

} // namespace

class TestIntakeE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void windowEndsOnSignal_data();
    void windowEndsOnSignal();
    void collectorStopsOnHangup();
    void closedPipeCostsNothing();
    void twoTerminalsShareAFolder();
    void secondCollectorOnAPortTouchesNothing();
    void changedPortLeavesNoJournalBehind();
    void journalGarbageIsSetAside();
    void fullDiskTakesNoRecordItCannotKeep_data();
    void fullDiskTakesNoRecordItCannotKeep();
    void processKeepsMemoryFlat();
    void endsWithTheServerFrozen_data();
    void endsWithTheServerFrozen();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestIntakeE2e::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A logout or a shutdown ends the window with a signal. It closes as
// "Kraj rada" does, within the bound, with an embedded database open: the
// record on its way arrives, the lines are in the day file and the journal,
// and the placement is saved.
void TestIntakeE2e::windowEndsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<fbtest::Where>("where");
    const auto embedded = fbtest::Where::Embedded;
    QTest::newRow("SIGTERM, idle") << SIGTERM << false << embedded;
    QTest::newRow("SIGHUP, idle") << SIGHUP << false << embedded;
    QTest::newRow("SIGINT, idle") << SIGINT << false << embedded;
    QTest::newRow("SIGTERM, mid-download") << SIGTERM << true << embedded;
    QTest::newRow("SIGHUP, mid-download") << SIGHUP << true << embedded;
    QTest::newRow("SIGTERM, mid-download, server") << SIGTERM << true << fbtest::Where::Server;
}

void TestIntakeE2e::windowEndsOnSignal()
{
    QFETCH(int, signal);
    QFETCH(bool, downloading);
    QFETCH(fbtest::Where, where);
    OneTerminal terminal(m_dir->path(), 400, where);
    QVERIFY2(terminal.start(QStringLiteral("window"), downloading ? 200 : 0),
             qPrintable(terminal.sim.error()));
    const Site &site = terminal.site;

    QProcess window;
    site.start(window, QStringLiteral("zelvanor"));
    QVERIFY(window.waitForStarted());
    if (where == fbtest::Where::Embedded)
        QVERIFY2(waitFor([&] { return holdsOpen(window.processId(), terminal.database); }, kRunBound),
                 "the database did not open");
    if (downloading)
        QVERIFY(waitFor([&] { return terminal.handedOut().size() >= 20; }, kRunBound));

    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(window.processId()), signal);
    QVERIFY2(window.waitForFinished(int(std::chrono::milliseconds(kStopBound).count())),
             "the window did not end");
    QVERIFY2(clock.elapsed() < std::chrono::milliseconds(kStopBound).count(),
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QVERIFY2(window.exitCode() == 0, window.readAllStandardError().right(4000).constData());

    FileRegistry registry(site.userFile(), site.machineFile());
    QVERIFY(registry.value(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Glavni"),
                           QStringLiteral("NormPos")));
    const QStringList handedOut = terminal.handedOut();
    QCOMPARE(dayFileRecords(site.logs()), handedOut);
    QCOMPARE(site.journal(), handedOut);
    QCOMPARE(terminal.sim.stop(), 0);
}

// SIGHUP ends a headless run as SIGTERM does: what the terminal handed out
// is saved and kept, and the next run transfers it.
void TestIntakeE2e::collectorStopsOnHangup()
{
    OneTerminal terminal(m_dir->path(), 300, fbtest::Where::Server);
    QVERIFY2(terminal.start(QStringLiteral("hangup")), qPrintable(terminal.sim.error()));
    const Site &site = terminal.site;

    QProcess run;
    site.start(run, QStringLiteral("zelvanor-collect"));
    QVERIFY(waitFor([&] { return terminal.handedOut().size() >= 20; }, kRunBound));
    ::kill(pid_t(run.processId()), SIGHUP);
    QVERIFY(run.waitForFinished(int(std::chrono::milliseconds(kStopBound).count())));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 1);
    const QStringList handedOut = terminal.handedOut();
    QVERIFY(handedOut.size() < 300);
    QCOMPARE(dayFileRecords(site.logs()), handedOut);
    QCOMPARE(site.journal(), handedOut);

    QCOMPARE(site.collect(), 0);
    const QStringList all = terminal.handedOut();
    QCOMPARE(all.size(), 300);
    QCOMPARE(dayFileRecords(site.logs()), all);
    QCOMPARE(site.journal(), QStringList());
    QStringList expected;
    for (const QString &line : all)
        if (const QString key = rowKey(line); !key.isEmpty())
            expected << key;
    QStringList stored = storedKeys(terminal.database);
    QVERIFY(!expected.isEmpty());
    for (const QString &key : expected)
        QVERIFY2(stored.contains(key), qPrintable(key));
    QCOMPARE(terminal.sim.stop(), 0);
}

// `zelvanor-collect | head -2`: the reader goes away after two lines, and
// the run still keeps and transfers every record.
void TestIntakeE2e::closedPipeCostsNothing()
{
    OneTerminal terminal(m_dir->path(), 40, fbtest::Where::Server);
    QVERIFY2(terminal.start(QStringLiteral("pipe")), qPrintable(terminal.sim.error()));
    const Site &site = terminal.site;

    QProcess pipeline;
    site.prepare(pipeline);
    pipeline.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"),
                    QStringLiteral("\"$0\" | head -2 >/dev/null; exit \"${PIPESTATUS[0]}\""),
                    qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect")});
    QVERIFY(pipeline.waitForFinished(int(std::chrono::milliseconds(kRunBound).count())));
    QCOMPARE(pipeline.exitCode(), 0);

    const QStringList handedOut = terminal.handedOut();
    QCOMPARE(handedOut.size(), 40);
    QCOMPARE(dayFileRecords(site.logs()), handedOut);
    QCOMPARE(site.journal(), QStringList());
    QCOMPARE(terminal.sim.stop(), 0);
}

// Two collectors, one per terminal, share the day-file folder; the database
// is away every other round. Every line stands in the day file once and
// every passage in zv_log once.
void TestIntakeE2e::twoTerminalsShareAFolder()
{
    constexpr int kRounds = 10;
    const QString database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("two"));
    const QString away = fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb");
    const Site sites[] = {{m_dir->path(), 2}, {m_dir->path(), 3}};
    const QString served[] = {m_dir->filePath(QStringLiteral("served2.txt")),
                              m_dir->filePath(QStringLiteral("served3.txt"))};

    for (int round = 1; round <= kRounds; ++round) {
        const bool databaseUp = round % 2 == 0;
        std::unique_ptr<TerminalSim> sims[2];
        QProcess runs[2];
        for (int i = 0; i < 2; ++i) {
            sims[i] = std::make_unique<TerminalSim>(QStringList{
                "--records", "15", "--seed", QString::number(round * 2 + i), "--baud", "19200",
                "--served", served[i]});
            QVERIFY2(sims[i]->start(), qPrintable(sims[i]->error()));
            sites[i].write(databaseUp ? database : away, sims[i]->linkPath());
        }
        for (int i = 0; i < 2; ++i)
            sites[i].start(runs[i], QStringLiteral("zelvanor-collect"));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(runs[i].waitForFinished(int(std::chrono::milliseconds(kRunBound).count())));
            QCOMPARE(runs[i].exitCode(), databaseUp ? 0 : 1);
            QCOMPARE(sims[i]->stop(), 0);
        }
    }

    QStringList handedOut = readLines(served[0]) + readLines(served[1]);
    QCOMPARE(handedOut.size(), 2 * 15 * kRounds);
    QStringList saved = dayFileRecords(sites[0].logs());
    handedOut.sort();
    saved.sort();
    QCOMPARE(saved, handedOut);
    QCOMPARE(sites[0].journal(), QStringList());
    QCOMPARE(sites[1].journal(), QStringList());
    verifyStoredOnce(database, handedOut);
}

// A second collector started beside a running one, with the same settings,
// fails at once, names the port and the first one's process, and leaves the
// journal and the day file alone. A kill of the first one and one more run
// then lose at most the record in flight, and double nothing.
void TestIntakeE2e::secondCollectorOnAPortTouchesNothing()
{
    OneTerminal terminal(m_dir->path(), 300, fbtest::Where::Server);
    QVERIFY2(terminal.start(QStringLiteral("contend")), qPrintable(terminal.sim.error()));
    const Site &site = terminal.site;

    QProcess first;
    site.start(first, QStringLiteral("zelvanor-collect"));
    QVERIFY(waitFor([&] { return terminal.handedOut().size() >= 20; }, kRunBound));

    QString output;
    QCOMPARE(site.collect(&output), 1);
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(output.trimmed(), QStringLiteral("COM2 vec koristi drugi proces (pid %1)")
                                   .arg(first.processId()));

    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(int(std::chrono::milliseconds(kStopBound).count())));
    QCOMPARE(site.collect(&output), 0);

    const QStringList handedOut = terminal.handedOut();
    QCOMPARE(handedOut.size(), 300);
    const QStringList saved = dayFileRecords(site.logs());
    QCOMPARE(QSet<QString>(saved.cbegin(), saved.cend()).size(), saved.size());
    QVERIFY2(saved.size() >= handedOut.size() - 1, qPrintable(QString::number(saved.size())));
    for (const QString &line : saved)
        QVERIFY2(handedOut.contains(line), qPrintable(line));
    verifyStoredOnce(terminal.database, saved);
    QCOMPARE(terminal.sim.stop(), 0);
}

// A COM3 run keeps its lines when the database is away; then the port is
// changed to COM2. The COM2 run takes COM3's journal over, says so, and
// every passage of both terminals ends in zv_log once and in the day file
// once.
void TestIntakeE2e::changedPortLeavesNoJournalBehind()
{
    const QString database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("moved"));
    const QString away = fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb");
    const QString served = m_dir->filePath(QStringLiteral("served.txt"));

    const Site com3(m_dir->path(), 3);
    TerminalSim before({"--records", "7", "--seed", "3", "--baud", "0", "--served", served});
    QVERIFY2(before.start(), qPrintable(before.error()));
    com3.write(away, before.linkPath());
    QCOMPARE(com3.collect(), 1);
    QCOMPARE(before.stop(), 0);
    QCOMPARE(com3.journal().size(), 8);

    const Site com2(m_dir->path(), 2);
    TerminalSim after({"--records", "5", "--seed", "4", "--baud", "0", "--served", served});
    QVERIFY2(after.start(), qPrintable(after.error()));
    com2.write(database, after.linkPath());
    QString output;
    QCOMPARE(com2.collect(&output), 0);
    QCOMPARE(after.stop(), 0);
    QVERIFY2(output.contains(QStringLiteral("Vraceno redova sa porta COM3: 8")), qPrintable(output));

    QVERIFY(!QFile::exists(journalPath(com3.logs(), QStringLiteral("COM3"))));
    QCOMPARE(com2.journal(), QStringList());
    QStringList handedOut = readLines(served);
    QCOMPARE(handedOut.size(), 12);
    QStringList saved = dayFileRecords(com2.logs());
    handedOut.sort();
    saved.sort();
    QCOMPARE(saved, handedOut);
    verifyStoredOnce(database, handedOut);
}

// An entry of the journal that is no record line (bytes a damaged disk
// left, a NUL) goes to the set-aside file; the day file gains record lines
// and end markers only, and the record lines around it travel on.
void TestIntakeE2e::journalGarbageIsSetAside()
{
    OneTerminal terminal(m_dir->path(), 3, fbtest::Where::Server);
    QVERIFY2(terminal.start(QStringLiteral("garbage")), qPrintable(terminal.sim.error()));
    const Site &site = terminal.site;
    const QString before = QStringLiteral("05.03.2024 08:00:00 - UserID: 41 / Normal - OK");
    const QString after = QStringLiteral("05.03.2024 16:00:00 - UserID: 41 / Normal - OK [F3]");
    {
        QFile journal(journalPath(site.logs(), QStringLiteral("COM2")));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.write("R" + before.toLatin1() + "\nR\x01\x02\xff" + QByteArray(1, '\0') + "Normal - OK\nR"
                      + after.toLatin1() + "\n");
    }

    QString output;
    QCOMPARE(site.collect(&output), 0);
    QVERIFY2(output.contains(QStringLiteral("Neispravni zapisi iz zelvanor-COM2.journal sklonjeni u fajl ")),
             qPrintable(output));

    const QString dayFile = QDir(site.logs()).filePath(dayFileName(QDate::currentDate()));
    QFile raw(dayFile);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(!raw.readAll().contains('\0'));
    const QStringList lines = readDayFile(dayFile);
    for (const QString &line : lines)
        QVERIFY2(isIntakeLine(line), qPrintable(line));
    QCOMPARE(dayFileRecords(site.logs()), QStringList({before, after}) + terminal.handedOut());
    QCOMPARE(readDayFile(QDir(site.logs()).filePath(setAsideFileName(QDate::currentDate()))),
             QStringList{QStringLiteral("R\\x01\\x02\\xFF\\x00Normal - OK")});
    verifyStoredOnce(terminal.database, lines);
    QCOMPARE(terminal.sim.stop(), 0);
}

// The day-file folder on a small file system that is full, or has room for
// the journal's reserve and little more: a run asks for no record it cannot
// keep, says why by name, and fails. Once there is room again, the next run
// saves and transfers every record once.
void TestIntakeE2e::fullDiskTakesNoRecordItCannotKeep_data()
{
    QTest::addColumn<qint64>("room");
    QTest::newRow("full") << qint64(0);
    QTest::newRow("nearly full") << kJournalReserve + 8 * 1024;
}

void TestIntakeE2e::fullDiskTakesNoRecordItCannotKeep()
{
    QFETCH(qint64, room);
    constexpr int kRecords = 1000;
    const QString served = m_dir->filePath(QStringLiteral("served.txt"));
    TerminalSim sim({"--records", QString::number(kRecords), "--baud", "0", "--served", served});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    const Site site(m_dir->path(), 2);
    const QString database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("full"));
    site.write(database, sim.linkPath());
    TmpfsMount mount(site.logs(), 256 * 1024);
    if (!mount.mounted())
        QSKIP(qPrintable(mount.reason()));
    QVERIFY(mount.fillUpTo(room));

    QString output;
    QCOMPARE(site.collect(&output), 1);
    QVERIFY2(output.contains(QStringLiteral("(ENOSPC)")), qPrintable(output));
    QVERIFY2(!output.contains(QStringLiteral("Unknown error")), qPrintable(output));
    const QStringList handedOut = readLines(served);
    if (room == 0)
        QCOMPARE(handedOut, QStringList());
    else
        QVERIFY2(!handedOut.isEmpty() && handedOut.size() < kRecords,
                 qPrintable(QString::number(handedOut.size())));
    // Read as it stands: a recovery would rewrite it, and there is no room.
    QStringList kept;
    QFile journal(journalPath(site.logs(), QStringLiteral("COM2")));
    if (journal.open(QIODevice::ReadOnly))
        for (const QByteArray &entry : journal.readAll().split('\n'))
            if (entry.startsWith('R') && isRecordLine(QString::fromLatin1(entry.mid(1))))
                kept << QString::fromLatin1(entry.mid(1));
    journal.close();
    for (const QString &line : dayFileRecords(site.logs()))
        if (!kept.contains(line))
            kept << line;
    QCOMPARE(kept, handedOut);

    QVERIFY(QFile::remove(QDir(site.logs()).filePath(QStringLiteral("filler"))));
    QCOMPARE(site.collect(&output), 0);
    QCOMPARE(sim.stop(), 0);
    const QStringList all = readLines(served);
    QCOMPARE(all.size(), kRecords);
    QCOMPARE(dayFileRecords(site.logs()), all);
    verifyStoredOnce(database, all);
}

// --process of a day file of a million lines holds a piece of it at a
// time: its peak memory stays under 64 MB, and every passage arrives.
void TestIntakeE2e::processKeepsMemoryFlat()
{
    constexpr int kLines = 1'000'000;
    constexpr int kPassageEvery = 1000;
    const Site site(m_dir->path(), 2);
    const QString database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("large"));
    site.write(database, QStringLiteral("/nonexistent/tty"));
    const QString path = m_dir->filePath(QStringLiteral("2024_3_5.txt"));
    QVERIFY(writeLargeDayFile(path, kLines, kPassageEvery));

    const MeasuredRun run =
        runMeasured(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"),
                    {QStringLiteral("--process"), path}, site.environment(), site.folder(),
                    std::chrono::seconds(240));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY2(run.output.contains(QStringLiteral("- 1000000 podataka prebaceno u bazu!")),
             qPrintable(run.output));
    QCOMPARE(fbtest::isqlValues(database, QStringLiteral("select count(*) from zv_log;")),
             QStringList{QString::number(kLines / kPassageEvery)});
    if (kAddressSanitizer)
        QSKIP("peak memory is not compared under AddressSanitizer, whose shadow memory and "
              "quarantine count in it");
    QVERIFY2(run.peakRssKb < 64 * 1024, qPrintable(QString::number(run.peakRssKb) + " kB"));
}


void TestIntakeE2e::endsWithTheServerFrozen_data()
{
    QTest::addColumn<bool>("listener");       // zelvanor-collect --listen, else the window
    QTest::addColumn<bool>("transferring");   // a run's transfer meets the frozen server
    QTest::newRow("window, listening") << false << false;
    QTest::newRow("window, transferring") << false << true;
    QTest::newRow("listener, listening") << true << false;
    QTest::newRow("listener, transferring") << true << true;
}

// The server stops answering (frozen, not down: connections hang instead
// of failing) and the program is told to stop, as a logout, a shutdown or
// the service manager does. It ends within the stop's bound, as with the
// server answering: a transfer that waits on the server is given up, and
// what the terminal handed out is in the day file and in the journal for
// the next run.
void TestIntakeE2e::endsWithTheServerFrozen()
{
    QFETCH(bool, listener);
    QFETCH(bool, transferring);
    PrivateServer server;
    const QString started = server.start();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    constexpr int records = 100;
    OneTerminal terminal(m_dir->path(), records, fbtest::Where::Server);
    QVERIFY2(terminal.start(QStringLiteral("frozen-stop"), !listener && transferring ? 200 : 0),
             qPrintable(terminal.sim.error()));
    const Site &site = terminal.site;

    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QString output;
    const auto said = [&](const QString &text) {
        output += QString::fromLocal8Bit(program.readAll());
        return output.contains(text);
    };
    if (listener) {
        site.prepare(program);
        program.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"),
                      {QStringLiteral("--listen")});
        QVERIFY2(waitFor([&] { return said(QStringLiteral("Ceka se zahtev")); }, kRunBound),
                 qPrintable(output));
    } else {
        site.start(program, QStringLiteral("zelvanor"));
        const QString attached = QStringLiteral(
            "select count(*) from mon$attachments where mon$remote_pid = %1;").arg(program.processId());
        QVERIFY2(waitFor([&] { return fbtest::isqlValues(terminal.database, attached) == QStringList{"1"}; },
                         kRunBound),
                 qPrintable(output));
    }

    if (transferring) {
        if (listener)
            fbtest::postFetchRequest(terminal.database);
        QVERIFY(waitFor([&] { return terminal.handedOut().size() >= 20; }, kRunBound));
        QVERIFY(server.freeze());
        // The day file is saved just before the transfer starts.
        QVERIFY2(waitFor([&] { return dayFileRecords(site.logs()).size() == records; }, kRunBound),
                 qPrintable(output));
    } else {
        QVERIFY(server.freeze());
        QTest::qWait(int(std::chrono::milliseconds(kCheckMeetsTheFreeze).count()));
    }

    // Which comes first: the program's end or the bound.
    QStringList order;
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, this, [&] { order << QStringLiteral("bound"); });
    connect(&program, &QProcess::finished, this, [&] { order << QStringLiteral("ended"); });
    ::kill(pid_t(program.processId()), SIGTERM);
    bound.start(kStopBound);
    QVERIFY(QTest::qWaitFor([&] { return order.contains(QStringLiteral("ended")); },
                            int(std::chrono::milliseconds(kRunBound).count())));
    said(QString());
    QVERIFY2(order.first() == QStringLiteral("ended"), qPrintable(output.right(4000)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(output.right(4000)));

    const QStringList handedOut = terminal.handedOut();
    QCOMPARE(handedOut.size(), transferring ? records : 0);
    QCOMPARE(dayFileRecords(site.logs()), handedOut);
    // After the records, the run's end marker.
    const QStringList kept = site.journal();
    QCOMPARE(kept.mid(0, handedOut.size()), handedOut);
    QVERIFY(kept.size() <= handedOut.size() + 1);
    QCOMPARE(terminal.sim.stop(), 0);
}

QTEST_GUILESS_MAIN(TestIntakeE2e)
#include "tst_intake_e2e.moc"
