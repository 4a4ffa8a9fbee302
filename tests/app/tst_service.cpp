// zelvanor-collect as systemd runs it: the readiness and status it sends to
// the manager's notify socket, and the status a run's caller sees when the
// database is away.

#include "support/firebird_fixture.h"
#include "support/site_settings.h"
#include "support/terminal_sim.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Bound on one whole run of the program in milliseconds, used both for waiting until it starts and
// for waiting until it finishes; a run that takes longer fails the check that waits for it.
constexpr int kRunBound = 60000;      // milliseconds
// How long the readiness test waits for the first datagram after the program has started; when
// nothing arrives in time, next() returns an empty text, which then fails the comparison with the
// expected notice.
constexpr int kNoticeBound = 30000;   // milliseconds

// The manager's end of NOTIFY_SOCKET: a datagram socket at a path.
class NotifySocket
{
public:
    // qstrncpy cuts the path to fit sun_path and always ends it with a NUL, so a path longer than
    // that field is bound under a shortened name. bound() stays false if either socket() or bind()
    // failed.
    explicit NotifySocket(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
        m_bound = m_fd >= 0
                  && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // The descriptor is closed only when socket() returned one; the socket's file stays in the
    // temporary folder, and that folder is removed together with it.
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }

    // The next message, or an empty text when none came within the bound.
    QString next(int boundMs)
    {
        pollfd ready = {m_fd, POLLIN, 0};
        // poll() returns 1 only when the single descriptor is readable; a timeout (0) and an error
        // (-1) both give the empty text.
        if (::poll(&ready, 1, boundMs) != 1)
            return {};
        char buffer[4096];
        // Each recv() takes exactly one datagram, so two messages are never joined; a datagram
        // longer than 4096 bytes is cut short, and an empty one or a failed recv() also gives the
        // empty text.
        const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
        return size > 0 ? QString::fromUtf8(buffer, size) : QString();
    }

private:
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

// Runs the built zelvanor-collect from ZV_BIN_DIR as a child process, with both of its settings
// files kept in a temporary folder that is fresh for every test.
class TestService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void runWithoutRecordsNeedsItsDatabase_data();
    void runWithoutRecordsNeedsItsDatabase();
    void listenerReportsReadiness_data();
    void listenerReportsReadiness();

private:
    void writeSettings(const QString &database, const QString &device);
    QProcessEnvironment environment() const;

    QString m_database;
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestService::initTestCase()
{
    // One test database on the server is created once and is shared by every row of every test.
    m_database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("service"));
}

void TestService::init()
{
    // QtTest calls init() before each row of a data-driven test, so no row sees settings files or
    // a notify socket left behind by another row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestService::writeSettings(const QString &database, const QString &device)
{
    writeSiteSettings(m_dir->filePath(QStringLiteral("user.reg")),
                      m_dir->filePath(QStringLiteral("machine.reg")), 2, device, QString(),
                      database);
}

// Points the program at this folder's settings files. NOTIFY_SOCKET is removed so that a value
// inherited from the session cannot reach a manager outside the test; the readiness test adds its
// own socket path afterwards.
QProcessEnvironment TestService::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), m_dir->filePath(QStringLiteral("user.reg")));
    env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"),
               m_dir->filePath(QStringLiteral("machine.reg")));
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    return env;
}

void TestService::runWithoutRecordsNeedsItsDatabase_data()
{
    QTest::addColumn<bool>("databaseAway");
    QTest::addColumn<int>("status");
    // The expected exit status: 0 when the database opens and 1 when it is away.
    QTest::newRow("database opens") << false << 0;
    QTest::newRow("database away") << true << 1;
}

// A terminal with nothing stored gives the transfer nothing to do; the
// database that did not open must still fail the run for its timer.
void TestService::runWithoutRecordsNeedsItsDatabase()
{
    QFETCH(bool, databaseAway);
    QFETCH(int, status);
    // The simulated terminal holds no records at all, so a run with the database open has nothing
    // to transfer and must still exit with status 0.
    TerminalSim sim({QStringLiteral("--records"), QStringLiteral("0"), QStringLiteral("--baud"),
                     QStringLiteral("0")});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    // "Database away" means the server's host together with a database path that does not exist on
    // it, so the connection attempt fails while the host itself still answers.
    writeSettings(databaseAway ? fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb")
                               : m_database,
                  sim.linkPath());
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_dir->path());
    process.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"));
    // The run is started with no arguments and must end by itself within the bound.
    QVERIFY(process.waitForFinished(kRunBound));
    // When the status differs, the failure message shows everything the program wrote to stdout
    // and stderr.
    QVERIFY2(process.exitCode() == status,
             qPrintable(process.readAllStandardOutput() + process.readAllStandardError()));
}

void TestService::listenerReportsReadiness_data()
{
    QTest::addColumn<bool>("databaseAway");
    QTest::addColumn<QString>("notice");
    // The first datagram the program sends must equal this text exactly, both lines included.
    QTest::newRow("events registered") << false << "READY=1\nSTATUS=listening";
    // Ready only once the events are registered.
    QTest::newRow("database away") << true << "STATUS=reconnecting";
}

void TestService::listenerReportsReadiness()
{
    QFETCH(bool, databaseAway);
    QFETCH(QString, notice);
    // The device is a file name in the folder that is never created; the listener rows need no
    // terminal.
    writeSettings(databaseAway ? fbtest::serverEnv().host + QStringLiteral(":/nowhere/zv.fdb")
                               : m_database,
                  m_dir->filePath(QStringLiteral("ttyNone")));
    const QString path = m_dir->filePath(QStringLiteral("notify"));
    // The socket is bound before the program starts, so the program's first message cannot be sent
    // before anything is listening.
    NotifySocket manager(path);
    QVERIFY(manager.bound());

    QProcess process;
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("NOTIFY_SOCKET"), path);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_dir->path());
    process.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"),
                  {QStringLiteral("--listen")});
    QVERIFY(process.waitForStarted(kRunBound));
    // Only the first message is compared; right after it arrives, SIGTERM asks the program to
    // stop.
    const QString first = manager.next(kNoticeBound);
    ::kill(pid_t(process.processId()), SIGTERM);
    // The test waits for the program to finish before reading its output, so the failure message
    // holds everything it wrote; in both rows the program must answer SIGTERM with exit status 0.
    QVERIFY(process.waitForFinished(kRunBound));
    QVERIFY2(first == notice, qPrintable(first + QStringLiteral("\n---\n")
                                         + process.readAllStandardOutput()
                                         + process.readAllStandardError()));
    QCOMPARE(process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
