// zelvanor-collect --listen as a service runs it: the program, a simulated
// terminal, settings files and a Firebird server of the test's own, which
// the test restarts. Fetch requests are posted with isql-fb, as another
// workstation would post them.

#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "db/remote_fetch.h"
#include "settings/file_registry.h"
#include "settings/settings_store.h"
#include "support/fetch_posts.h"
#include "support/firebird_fixture.h"
#include "support/stored_passages.h"
#include "support/terminal_sim.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kScriptBound = 60s;
// Covers a run of the records below at 19200 baud, and a reconnect after a
// restart, which the listener notices within its check interval.
constexpr auto kWaitBound = 60s;
// A corrected password is tried at the next reconnect attempt, at most the
// longest pause later, after the pauses that grew while it was wrong.
constexpr auto kRecoveryBound = 40s;

const QString kConnecting = QStringLiteral("Uspostavljanje veze u toku...");
const QString kClosed = QStringLiteral("Veza uspesno prekinuta!");
const QString kOpened = QStringLiteral("Veza uspesno uspostavljena!");
const QString kCleared = QStringLiteral("Log obrisan!");
// Where the lines of a run wait for their transfer, also across a restart.
const QString kJournal = QStringLiteral("zelvanor-COM2.journal");

// zelvanor-collect --listen with its output read as it comes.
class Listener
{
public:
    // `arguments` follow --listen.
    explicit Listener(const QString &dir, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), dir + QStringLiteral("/user.reg"));
        env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), dir + QStringLiteral("/machine.reg"));
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(dir);
        m_process.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"),
                        QStringList{QStringLiteral("--listen")} + arguments);
    }
    ~Listener()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits until `done` holds for the status-log messages so far; false
    // when the bound passed or the program ended first.
    bool waitFor(const std::function<bool(const QStringList &)> &done,
                 std::chrono::milliseconds bound = kWaitBound)
    {
        QDeadlineTimer deadline(bound);
        for (;;) {
            read();
            if (done(m_messages))
                return true;
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
    }
    // Its first line says it listens.
    bool listening()
    {
        return waitFor([](const QStringList &m) { return !m.isEmpty(); });
    }
    bool waitForCount(const QString &message, int count)
    {
        return waitFor([&](const QStringList &m) { return m.count(message) >= count; });
    }

    // Sends `signal`; the exit status once it ended, -1 when it did not.
    int terminate(int signal = SIGTERM)
    {
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(int(std::chrono::milliseconds(kWaitBound).count())))
            return -1;
        read();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    const QStringList &messages() { read(); return m_messages; }
    // What it wrote to its error stream, line by line.
    QStringList errors()
    {
        read();
        QStringList lines = m_err.split(u'\n');
        lines.removeAll(QString());
        return lines;
    }
    QString transcript() { read(); return m_messages.join(u'\n') + u'\n' + m_err; }

private:
    void read()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        qsizetype end;
        while ((end = m_out.indexOf(u'\n')) >= 0) {
            const QString line = m_out.left(end);
            m_out.remove(0, end + 1);
            const qsizetype cut = line.indexOf(QStringLiteral(" - "));
            m_messages << (cut > 0 ? line.mid(cut + 3) : line);
        }
    }

    QProcess m_process;
    QString m_out;
    QString m_err;
    QStringList m_messages;
};

// Waits until `done` holds for what `read` returns.
bool waitForRows(const std::function<QStringList()> &read,
                 const std::function<bool(const QStringList &)> &done)
{
    return QTest::qWaitFor([&] { return done(read()); },
                           int(std::chrono::milliseconds(kWaitBound).count()));
}

// Waits until the file at `path` holds `count` lines.
bool waitForLines(const QString &path, int count)
{
    return QTest::qWaitFor(
        [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().count('\n') >= count;
        },
        int(std::chrono::milliseconds(kWaitBound).count()));
}

// No run starts inside another: every run's line closes before the next opens.
bool runsNeverNest(const QStringList &messages)
{
    bool inRun = false;
    for (const QString &m : messages) {
        if (m == kConnecting) {
            if (inRun)
                return false;
            inRun = true;
        } else if (m == kCleared || m.startsWith(QStringLiteral("Log zapamcen"))) {
            inRun = false;
        }
    }
    return true;
}

} // namespace

class TestListen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void requestsAcrossAServerRestart();
    void requestJustAfterARestart();
    void restartDuringARequestedRun();
    void correctedPasswordWithoutARestart();
    void burstDuringARun();
    void stopDuringARunSavesItsLines_data();
    void stopDuringARunSavesItsLines();
    void oneListenerPerTerminal();

private:
    void server(const QString &command);
    // The settings of port COM`port` on `device`; COMPort is that port.
    void writeSettings(const QString &device, int port = 2);
    // The SYSDBA password of the machine's settings, stored as a site stores it.
    void writePassword(const QString &plain);
    QStringList eventRows() const;

    std::unique_ptr<QTemporaryDir> m_serverDir;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_database;
};

void TestListen::server(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/scripts/fbserver.sh"),
            {command, m_serverDir->path()});
    QVERIFY(p.waitForFinished(int(std::chrono::milliseconds(kScriptBound).count())));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
}

void TestListen::initTestCase()
{
    const QString base = qEnvironmentVariable("ZV_TEST_TMP", QDir::tempPath());
    m_serverDir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/listen-XXXXXX"));
    QVERIFY(m_serverDir->isValid());
    server(QStringLiteral("start"));
    // The fixture's helpers, isql-fb included, then reach this server.
    QFile env(m_serverDir->filePath(QStringLiteral("env")));
    QVERIFY(env.open(QIODevice::ReadOnly));
    for (const QByteArray &line : env.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith("export ") && eq > 0)
            qputenv(line.mid(7, eq - 7).constData(), line.mid(eq + 1).replace('\'', ""));
    }
}

void TestListen::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("listen"));
}

void TestListen::cleanupTestCase()
{
    if (m_serverDir)
        server(QStringLiteral("stop"));
}

void TestListen::writeSettings(const QString &device, int port)
{
    FileRegistry registry(m_dir->filePath(QStringLiteral("user.reg")),
                          m_dir->filePath(QStringLiteral("machine.reg")));
    SettingsStore settings(registry);
    settings.write(settings::databaseName, m_database);
    settings.write(settings::comPort, port);
    // Only requests start runs here.
    settings.write(settings::logInterval, 0);
    registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                      QStringLiteral("COM%1").arg(port), RegValue::string(device));
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::string(QStringLiteral("local")));
    writePassword(fbtest::serverEnv().password);
}

void TestListen::writePassword(const QString &plain)
{
    FileRegistry registry(m_dir->filePath(QStringLiteral("user.reg")),
                          m_dir->filePath(QStringLiteral("machine.reg")));
    registry.setValue(RegRoot::LocalMachine, QStringLiteral("SOFTWARE\\TRELO Computers"),
                      QStringLiteral("sys_pass"), RegValue::string(fbtest::EncodeSysPass(plain)));
}

QStringList TestListen::eventRows() const
{
    return fbtest::isqlValues(m_database, QStringLiteral(
        "select eventid, eventname, napomena from event order by eventid;"));
}

// One request runs one collection, whose rows and answer another client
// sees at once; after a server restart the next request is heard again;
// SIGTERM ends the program with status 0.
void TestListen::requestsAcrossAServerRestart()
{
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("6"), QStringLiteral("--baud"),
                     QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(sim.linkPath());
    Listener listener(m_dir->path());
    QVERIFY2(listener.listening(), qPrintable(listener.transcript()));
    QCOMPARE(listener.messages().first(),
             QStringLiteral("Ceka se zahtev za ucitavanje log-a (ZV_LOG_FETCH)"));

    fbtest::postFetchRequest(m_database);
    QVERIFY2(listener.waitForCount(fetchAnsweredText, 1), qPrintable(listener.transcript()));
    const QStringList first = listener.messages();
    QCOMPARE(first.count(kConnecting), 1);
    QCOMPARE(first.at(1), fetchRequestedText);
    QCOMPARE(first.mid(first.size() - 2), (QStringList{kCleared, fetchAnsweredText}));
    QCOMPARE(eventRows(), (QStringList{"1", fetchedEventName, "SYSDBA"}));
    QVERIFY(fbtest::isqlValues(m_database, QStringLiteral("select count(*) from zv_log;"))
                .value(0).toInt() > 0);

    // The same port, password and databases, as a site's server restarts.
    server(QStringLiteral("restart"));
    QVERIFY2(listener.waitFor([](const QStringList &m) {
                 return m.last().startsWith(QStringLiteral("Veza sa bazom podataka"));
             }),
             qPrintable(listener.transcript()));
    fbtest::postFetchRequest(m_database);
    QVERIFY2(listener.waitForCount(fetchAnsweredText, 2), qPrintable(listener.transcript()));
    QCOMPARE(listener.messages().count(kConnecting), 2);
    QCOMPARE(eventRows(), (QStringList{"1", fetchedEventName, "SYSDBA",
                                       "2", fetchedEventName, "SYSDBA"}));

    QCOMPARE(listener.terminate(), 0);
    QCOMPARE(sim.stop(), 0);
}

// A request posted a second after the server came back, while the
// listener may still be between its reconnect attempts, is answered: the
// loss and the return are told once, an acknowledgement row follows the
// post, and every passage handed out stands in zv_log once.
void TestListen::requestJustAfterARestart()
{
    const QString served = m_dir->filePath(QStringLiteral("served"));
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("6"), QStringLiteral("--baud"),
                     QStringLiteral("0"), QStringLiteral("--served"), served});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(sim.linkPath());
    Listener listener(m_dir->path());
    QVERIFY2(listener.listening(), qPrintable(listener.transcript()));

    server(QStringLiteral("restart"));
    QTest::qWait(1000);
    QVERIFY2(fbtest::postWhenAccepted(m_database), qPrintable(listener.transcript()));
    QVERIFY2(waitForRows([this] { return eventRows(); },
                         [](const QStringList &rows) { return !rows.isEmpty(); }),
             qPrintable(listener.transcript()));
    QVERIFY2(listener.waitForCount(fetchAnsweredText, 1), qPrintable(listener.transcript()));
    QVERIFY2(waitForLines(served, 6), qPrintable(listener.transcript()));
    // The stop lets a run in progress end and answer: then every answer
    // told has its row.
    QCOMPARE(listener.terminate(), 0);
    const QStringList messages = listener.messages();
    const auto startingWith = [&](Text text) {
        const QString head = operatorText(text, {QString()});
        return std::count_if(messages.begin(), messages.end(),
                             [&](const QString &m) { return m.startsWith(head); });
    };
    QCOMPARE(startingWith(Text::DatabaseLost), 1);
    QCOMPARE(messages.count(operatorText(Text::Reconnected)), 1);
    QVERIFY2(messages.indexOf(operatorText(Text::Reconnected))
                 < messages.indexOf(fetchAnsweredText),
             qPrintable(listener.transcript()));
    QVERIFY2(runsNeverNest(messages), qPrintable(listener.transcript()));
    QCOMPARE(eventRows().size(), 3 * messages.count(fetchAnsweredText));
    QCOMPARE(sim.stop(), 0);
    verifyStoredOnce(m_database, readLines(served));
}

// A server restart while a requested run takes records off the terminal,
// its connection lost and opened again under the run. The program lives on
// (under the sanitizers: with no invalid access), the run's lines reach the
// database, and a request posted once the server is back is answered; every answer has one row, no run nests in
// another, and every passage handed out stands in zv_log once.
void TestListen::restartDuringARequestedRun()
{
    const QString served = m_dir->filePath(QStringLiteral("served"));
    // About eight seconds on the wire, longer than the restart.
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("400"), QStringLiteral("--baud"),
                     QStringLiteral("19200"), QStringLiteral("--served"), served});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(sim.linkPath());
    Listener listener(m_dir->path());
    QVERIFY2(listener.listening(), qPrintable(listener.transcript()));

    fbtest::postFetchRequest(m_database);
    QVERIFY2(listener.waitForCount(kOpened, 1), qPrintable(listener.transcript()));
    server(QStringLiteral("restart"));
    QVERIFY2(!listener.messages().contains(kCleared) && !listener.messages().contains(kClosed),
             "the run ended before the restart did; give it more records");
    QVERIFY2(fbtest::postWhenAccepted(m_database), qPrintable(listener.transcript()));
    const qsizetype posted = listener.messages().size();
    // The post is heard, and every request heard is answered.
    QVERIFY2(listener.waitFor([posted](const QStringList &m) {
                 return m.mid(posted).contains(fetchRequestedText)
                        && m.count(fetchAnsweredText) == m.count(fetchRequestedText);
             }),
             qPrintable(listener.transcript()));
    QVERIFY2(waitForLines(served, 400), qPrintable(listener.transcript()));
    QCOMPARE(listener.terminate(), 0);

    const QStringList messages = listener.messages();
    QVERIFY2(runsNeverNest(messages), qPrintable(listener.transcript()));
    // An answer due while the server was away failed, and said so; every
    // other one has its row, once.
    const QStringList errors = listener.errors();
    const qsizetype failedAnswers = std::count_if(
        errors.cbegin(), errors.cend(),
        [](const QString &line) { return line.contains(answerFailedText); });
    QVERIFY2(failedAnswers < messages.count(fetchAnsweredText), qPrintable(listener.transcript()));
    QCOMPARE(eventRows().size(), 3 * (messages.count(fetchAnsweredText) - failedAnswers));
    QCOMPARE(sim.stop(), 0);
    verifyStoredOnce(m_database, readLines(served));
}

// Started with a wrong password, the listener says so once and keeps
// trying; the password corrected in the settings file while it runs is
// read at its next attempt: it tells the return once, listens, and answers
// a request, without a restart.
void TestListen::correctedPasswordWithoutARestart()
{
    const QString served = m_dir->filePath(QStringLiteral("served"));
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("6"), QStringLiteral("--baud"),
                     QStringLiteral("0"), QStringLiteral("--served"), served});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(sim.linkPath());
    writePassword(QStringLiteral("wrong"));
    Listener listener(m_dir->path());
    const QString openFailed = operatorText(Text::DatabaseOpenFailed, {m_database});
    QVERIFY2(QTest::qWaitFor([&] { return listener.errors().contains(openFailed); },
                             int(std::chrono::milliseconds(kWaitBound).count())),
             qPrintable(listener.transcript()));
    // A few attempts fail (pauses of 1, 2 and 4 s) before the correction.
    QVERIFY(!listener.waitFor([](const QStringList &m) { return !m.isEmpty(); }, 8s));
    QVERIFY2(listener.messages().isEmpty(), qPrintable(listener.transcript()));

    writePassword(fbtest::serverEnv().password);
    const QString waiting = operatorText(Text::Listening, {QStringLiteral("ZV_LOG_FETCH")});
    QVERIFY2(listener.waitFor([&](const QStringList &m) { return m.contains(waiting); },
                              kRecoveryBound),
             qPrintable(listener.transcript()));
    fbtest::postFetchRequest(m_database);
    QVERIFY2(listener.waitForCount(fetchAnsweredText, 1), qPrintable(listener.transcript()));
    QVERIFY2(waitForLines(served, 6), qPrintable(listener.transcript()));

    // Each change of state once: the start's failure, the return, the wait.
    QCOMPARE(listener.errors().count(openFailed), 1);
    const QStringList messages = listener.messages();
    QCOMPARE(messages.mid(0, 2), (QStringList{operatorText(Text::Reconnected), waiting}));
    for (const Text text : {Text::DatabaseLost, Text::DatabaseStillLost}) {
        const QString head = operatorText(text, {QString()});
        QVERIFY2(std::none_of(messages.begin(), messages.end(),
                              [&](const QString &m) { return m.startsWith(head); }),
                 qPrintable(listener.transcript()));
    }
    QCOMPARE(eventRows(), (QStringList{"1", fetchedEventName, "SYSDBA"}));
    QCOMPARE(listener.terminate(), 0);
    QCOMPARE(sim.stop(), 0);
    verifyStoredOnce(m_database, readLines(served));
}

// Requests posted during a run give one run more, not one each, and each
// is answered after the run that served it.
void TestListen::burstDuringARun()
{
    // About four seconds on the wire.
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("200"), QStringLiteral("--baud"),
                     QStringLiteral("19200")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(sim.linkPath());
    Listener listener(m_dir->path());
    QVERIFY2(listener.listening(), qPrintable(listener.transcript()));

    fbtest::postFetchRequest(m_database);
    QVERIFY2(listener.waitForCount(kOpened, 1), qPrintable(listener.transcript()));
    fbtest::postFetchRequest(m_database, 10);
    // Every request heard is answered, each with its own row.
    QVERIFY2(listener.waitFor([](const QStringList &m) {
                 return m.count(fetchRequestedText) >= 2
                        && m.count(fetchAnsweredText) == m.count(fetchRequestedText);
             }),
             qPrintable(listener.transcript()));
    QTest::qWait(500);   // no run is left to come
    const QStringList messages = listener.messages();
    const int requests = int(messages.count(fetchRequestedText));
    QCOMPARE(messages.count(fetchAnsweredText), requests);
    QCOMPARE(eventRows().size(), 3 * requests);
    QVERIFY2(messages.count(kConnecting) <= 3, qPrintable(listener.transcript()));
    QVERIFY2(runsNeverNest(messages), qPrintable(listener.transcript()));
    // The first answer comes after the first run, while the run the others
    // wait for goes on; the rest come after the last.
    const int lastRunEnd = int(messages.lastIndexOf(kCleared));
    const int firstAnswer = int(messages.indexOf(fetchAnsweredText));
    QVERIFY2(firstAnswer > messages.indexOf(kCleared) && firstAnswer < lastRunEnd,
             qPrintable(listener.transcript()));
    QCOMPARE(messages.mid(lastRunEnd + 1),
             QStringList(QList<QString>(requests - 1, fetchAnsweredText)));

    QCOMPARE(listener.terminate(), 0);
    QCOMPARE(sim.stop(), 0);
}

void TestListen::stopDuringARunSavesItsLines_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A stop while the terminal is silent ends the run: its lines are saved in
// the day file and kept in the journal for the next start, and the status
// is 0.
void TestListen::stopDuringARunSavesItsLines()
{
    QFETCH(int, signal);
    const QString served = m_dir->filePath(QStringLiteral("served"));
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("5"), QStringLiteral("--baud"),
                     QStringLiteral("0"), QStringLiteral("--fault"), QStringLiteral("silent"),
                     QStringLiteral("--fault-after"), QStringLiteral("2"),
                     QStringLiteral("--served"), served});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    writeSettings(sim.linkPath());
    Listener listener(m_dir->path());
    QVERIFY2(listener.listening(), qPrintable(listener.transcript()));

    fbtest::postFetchRequest(m_database);
    QVERIFY2(listener.waitForCount(kOpened, 1), qPrintable(listener.transcript()));
    // The two records are on their way; the stop lets the last one arrive.
    QVERIFY2(waitForLines(served, 2), qPrintable(listener.transcript()));
    QCOMPARE(listener.terminate(signal), 0);

    const QStringList dayFile = readDayFile(m_dir->filePath(dayFileName(QDate::currentDate())));
    QCOMPARE(dayFile.size(), 2);
    QVERIFY(QFileInfo(m_dir->filePath(kJournal)).size() > 0);
    QVERIFY2(listener.messages().contains(kClosed), qPrintable(listener.transcript()));
    sim.stop();
}

// A host with four terminals, two on serial lines and two behind serial
// device servers, runs one listener per port (--port), all with the same
// settings files, day-file folder and database. One posted request makes
// each of them collect once and answer once: every record handed out is in
// the day files once and every passage in zv_log once, no listener nests a
// run, and the four answers have four eventids.
void TestListen::oneListenerPerTerminal()
{
    struct Terminal
    {
        int port;
        TerminalSim::Transport transport;
    };
    const Terminal terminals[] = {{2, TerminalSim::Transport::Pty},
                                  {3, TerminalSim::Transport::Tcp},
                                  {4, TerminalSim::Transport::Pty},
                                  {5, TerminalSim::Transport::Tcp}};
    std::vector<std::unique_ptr<TerminalSim>> sims;
    QStringList served;
    for (const Terminal &terminal : terminals) {
        // Not a .txt: the day files are those.
        served << m_dir->filePath(QStringLiteral("served%1.lines").arg(terminal.port));
        sims.push_back(std::make_unique<TerminalSim>(
            QStringList{"--records", "25", "--seed", QString::number(terminal.port), "--baud",
                        "19200", "--served", served.last()},
            terminal.transport));
        QVERIFY2(sims.back()->start(), qPrintable(sims.back()->error()));
        writeSettings(sims.back()->device(), terminal.port);
    }
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const Terminal &terminal : terminals) {
        listeners.push_back(std::make_unique<Listener>(
            m_dir->path(), QStringList{QStringLiteral("--port"), QString::number(terminal.port)}));
        QVERIFY2(listeners.back()->listening(), qPrintable(listeners.back()->transcript()));
    }

    fbtest::postFetchRequest(m_database);
    for (const auto &listener : listeners) {
        QVERIFY2(listener->waitForCount(fetchAnsweredText, 1), qPrintable(listener->transcript()));
        const QStringList messages = listener->messages();
        QCOMPARE(messages.count(fetchRequestedText), 1);
        QCOMPARE(messages.count(kConnecting), 1);
        QCOMPARE(messages.count(kOpened), 1);
        QCOMPARE(messages.count(kCleared), 1);
        QCOMPARE(messages.count(fetchAnsweredText), 1);
        QCOMPARE(messages.last(), fetchAnsweredText);
        QVERIFY2(runsNeverNest(messages), qPrintable(listener->transcript()));
    }
    const QStringList events = eventRows();
    QStringList ids;
    for (qsizetype i = 0; i < events.size(); i += 3) {
        QCOMPARE(events.at(i + 1), fetchedEventName);
        ids << events.at(i);
    }
    QCOMPARE(ids.size(), 4);
    ids.removeDuplicates();
    QCOMPARE(ids.size(), 4);

    QStringList handedOut;
    for (const QString &file : served)
        handedOut += readLines(file);
    QCOMPARE(handedOut.size(), 4 * 25);
    QStringList saved = dayFileRecords(m_dir->path());
    handedOut.sort();
    saved.sort();
    QCOMPARE(saved, handedOut);
    for (const auto &listener : listeners)
        QCOMPARE(listener->terminate(), 0);
    for (const Terminal &terminal : terminals) {
        Journal journal(journalPath(m_dir->path(), QStringLiteral("COM%1").arg(terminal.port)));
        journal.recover();
        QCOMPARE(journal.lines(), QStringList());
    }
    for (const auto &sim : sims)
        QCOMPARE(sim->stop(), 0);
    verifyStoredOnce(m_database, handedOut);
}

QTEST_GUILESS_MAIN(TestListen)
#include "tst_listen.moc"
