// zelvanor-collect --check on a set-up that works and on each kind of fault
// an integrator meets: the program itself, settings files, a pseudo-terminal
// as the port and the private Firebird server.

#include "app/health_check.h"
#include "app/sys_pass_store.h"
#include "settings/file_registry.h"
#include "settings/settings_store.h"
#include "settings/settings_table.h"
#include "support/firebird_fixture.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <pty.h>
#include <unistd.h>

namespace {

// A --check that runs longer than this is killed and reported as not finished.
constexpr int kRunBound = 60000;   // milliseconds

// The set-up check() builds before it runs --check. None, LastRun, TcpReachable and PortOption are
// expected to pass, and each other value breaks one part.
enum class Fault {
    None,
    LastRun,
    NoDatabase,
    WrongPassword,
    NoPassword,
    NoIndexes,
    NoPort,
    TcpReachable,
    TcpUnreachable,
    TcpMalformed,
    PortOption,
    WrongType,
    NotANumber,
    UnknownValue,
};

// out is stdout split into its non-empty lines. status is -1 when --check timed out or did not
// exit normally.
struct Result
{
    int status = -1;
    QStringList out;
    QString err;
};

} // namespace

// Lets Fault, RegValue and RegRoot serve as columns of test data.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(RegValue)
Q_DECLARE_METATYPE(RegRoot)

class TestHealthCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void settingsProblems_data();
    void settingsProblems();
    void check_data();
    void check();

private:
    Result runCheck(const QTemporaryDir &dir, const QStringList &options);

    // The server database shared by the check rows, made once in initTestCase.
    QString m_database;
    // Path of the pseudo-terminal's slave side, the port device of a working set-up.
    QString m_pty;
    // Both descriptors stay open until cleanupTestCase, so the pseudo-terminal exists while each
    // --check opens it.
    int m_master = -1;
    int m_slave = -1;
};

void TestHealthCheck::initTestCase()
{
    m_database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("check"));
    // openpty must return 0 here. Otherwise the test stops before ttyname reads a descriptor that
    // was never opened.
    QCOMPARE(::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
    m_pty = QString::fromLocal8Bit(::ttyname(m_slave));
}

void TestHealthCheck::cleanupTestCase()
{
    ::close(m_slave);
    ::close(m_master);
}

// Each row puts one value into memory registries and gives the problem text expected, or an empty
// text when the value is valid. The first five rows are valid: names match regardless of case, a
// placement name carrying a screen size is known, and sys_pass is accepted under the machine root.
void TestHealthCheck::settingsProblems_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<RegValue>("value");
    QTest::addColumn<RegRoot>("root");
    QTest::addColumn<QString>("problem");   // empty: none

    const QString glavni = kProductKey + QStringLiteral("\\Glavni");
    const QString ports = kProductKey + QStringLiteral("\\Ports");
    const RegValue text = RegValue::string(QStringLiteral("3"));
    QTest::newRow("setting") << glavni << "COMPort" << text << RegRoot::CurrentUser << QString();
    QTest::newRow("name in other case") << glavni << "comport" << text << RegRoot::CurrentUser
                                        << QString();
    QTest::newRow("placement of one screen") << glavni << "NormPos(1280x1024)"
                                             << RegValue::string("1,2,3,4") << RegRoot::CurrentUser
                                             << QString();
    QTest::newRow("port device") << ports << "COM3" << RegValue::string("/dev/ttyUSB0")
                                 << RegRoot::CurrentUser << QString();
    QTest::newRow("machine password") << "SOFTWARE\\TRELO Computers" << "sys_pass" << text
                                      << RegRoot::LocalMachine << QString();
    // A dword where text is expected counts as the wrong type, even for a numeric setting such as
    // COMPort.
    QTest::newRow("number as dword") << glavni << "COMPort" << RegValue::fromDword(3)
                                     << RegRoot::CurrentUser << "Invalid data type";
    QTest::newRow("number with letters") << glavni << "LogInterval" << RegValue::string("x3")
                                         << RegRoot::CurrentUser << "nije ceo broj";
    // LogIntervall, with a doubled l, checks that a misspelled name is reported and not ignored.
    QTest::newRow("mistyped name") << glavni << "LogIntervall" << text << RegRoot::CurrentUser
                                   << "nepoznata vrednost";
    // The same sys_pass that is valid under the machine root is unknown under the user root.
    QTest::newRow("password under the user") << kCompanyKey << "sys_pass" << text
                                             << RegRoot::CurrentUser << "nepoznata vrednost";
    QTest::newRow("port device as dword") << ports << "COM2" << RegValue::fromDword(1)
                                          << RegRoot::CurrentUser << "Invalid data type";
    QTest::newRow("unknown key") << kProductKey + "\\Other" << "COMPort" << text
                                 << RegRoot::CurrentUser << "nepoznata vrednost";
}

void TestHealthCheck::settingsProblems()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(RegValue, value);
    QFETCH(RegRoot, root);
    QFETCH(QString, problem);
    MemoryRegistry user;
    MemoryRegistry machine;
    (root == RegRoot::CurrentUser ? user : machine).setValue(root, key, name, value);
    const QStringList found = ::settingsProblems(user, QStringLiteral("user.reg"), machine,
                                                 QStringLiteral("machine.reg"));
    if (problem.isEmpty()) {
        QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
        return;
    }
    // One bad value gives exactly one problem.
    QCOMPARE(found.size(), 1);
    // The problem must name the bad value and the file label of the root it was found under,
    // either user.reg or machine.reg.
    QVERIFY2(found.first().contains(problem) && found.first().contains(name)
                 && found.first().contains(root == RegRoot::CurrentUser ? "user.reg" : "machine.reg"),
             qPrintable(found.first()));
}

// Each row expects a status of 0 or 1 and the start of one output line. Database faults show on
// the Baza line, port faults on the Port line naming COM2, and settings faults on the Podesavanja
// line.
void TestHealthCheck::check_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("line");   // a line of the output starts with it

    QTest::newRow("good, no run yet") << Fault::None << 0
                                      << "Poslednje uspesno preuzimanje: jos nijednog";
    QTest::newRow("good, after a run") << Fault::LastRun << 0
                                       << "Poslednje uspesno preuzimanje: 2024-03-05T08:00:00";
    QTest::newRow("missing database") << Fault::NoDatabase << 1 << "Baza: GRESKA";
    QTest::newRow("wrong password") << Fault::WrongPassword << 1 << "Baza: GRESKA";
    QTest::newRow("no password") << Fault::NoPassword << 1 << "Baza: GRESKA";
    QTest::newRow("no indexes") << Fault::NoIndexes << 1 << "Baza: GRESKA";
    QTest::newRow("missing port") << Fault::NoPort << 1 << "Port: GRESKA: COM2";
    QTest::newRow("tcp terminal") << Fault::TcpReachable << 0 << "Port: OK, COM2 (tcp://";
    QTest::newRow("tcp terminal away") << Fault::TcpUnreachable << 1 << "Port: GRESKA: COM2 (tcp://";
    QTest::newRow("tcp device malformed")
        << Fault::TcpMalformed << 1
        << "Port: GRESKA: COM2 (tcp://127.0.0.1): the device is not of the form tcp://HOST:PORT";
    // COM2's device is missing; the port of the command line is checked.
    QTest::newRow("port on the command line") << Fault::PortOption << 0
                                              << "Port: OK, COM3 (tcp://127.0.0.1:";
    QTest::newRow("wrong-typed value") << Fault::WrongType << 1 << "Podesavanja: GRESKA";
    QTest::newRow("number with letters") << Fault::NotANumber << 1 << "Podesavanja: GRESKA";
    QTest::newRow("unknown value") << Fault::UnknownValue << 1 << "Podesavanja: GRESKA";
}

void TestHealthCheck::check()
{
    QFETCH(Fault, fault);
    QFETCH(int, status);
    QFETCH(QString, line);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The real server password, kept so the output can be checked for it.
    const QString password = fbtest::serverEnv().password;
    FileRegistry registry(dir.filePath(QStringLiteral("user.reg")),
                          dir.filePath(QStringLiteral("machine.reg")));
    SettingsStore settings(registry);
    // The faults below change one of these from the working defaults, the shared database and the
    // pseudo-terminal.
    QString database = m_database;
    QString device = m_pty;
    QTcpServer terminal;
    // A path in the server's database folder where no database was created.
    if (fault == Fault::NoDatabase)
        database = fbtest::serverEnv().host + QLatin1Char(':') + fbtest::serverEnv().dbDir
                   + QStringLiteral("/missing.fdb");
    // A fresh database of its own, so dropping its two indexes leaves the shared database intact.
    if (fault == Fault::NoIndexes) {
        database = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("noindex"));
        fbtest::isqlQuery(database, QStringLiteral(
            "drop index IX_ZV_LOG_DAY_IN; drop index IX_ZV_LOG_DAY_OUT; commit;"));
    }
    if (fault == Fault::NoPort)
        device = dir.filePath(QStringLiteral("ttyNone"));
    // A local server on a port the system picks acts as the terminal. For TcpUnreachable it is
    // closed at once, which leaves a port nobody listens on.
    if (fault == Fault::TcpReachable || fault == Fault::TcpUnreachable
        || fault == Fault::PortOption) {
        QVERIFY(terminal.listen(QHostAddress::LocalHost));
        device = QStringLiteral("tcp://127.0.0.1:%1").arg(terminal.serverPort());
        if (fault == Fault::TcpUnreachable)
            terminal.close();
    }
    // A tcp device with no port, which the row expects to be refused for its form.
    if (fault == Fault::TcpMalformed)
        device = QStringLiteral("tcp://127.0.0.1");
    QStringList options;
    // COM3 gets the reachable tcp device, and COM2 is then pointed at the missing ttyNone. A pass
    // therefore shows that --port selected COM3.
    if (fault == Fault::PortOption) {
        options << QStringLiteral("--port") << QStringLiteral("COM3");
        registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                          QStringLiteral("COM3"), RegValue::string(device));
        device = dir.filePath(QStringLiteral("ttyNone"));
    }
    // COMPort 2 makes COM2 the configured port, and its device is written under Ports next.
    settings.write(settings::databaseName, database);
    settings.write(settings::comPort, 2);
    registry.setValue(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                      QStringLiteral("COM2"), RegValue::string(device));
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::string(QStringLiteral("local")));
    // NoPassword leaves sys_pass unset, and WrongPassword stores 'wrong' in place of the server
    // password.
    if (fault != Fault::NoPassword)
        storeSysPass(registry, fault == Fault::WrongPassword ? QStringLiteral("wrong") : password);
    const QString glavni = kProductKey + QStringLiteral("\\Glavni");
    // Parity as a dword, LogInterval as text with letters, and the misspelled LogIntervall each
    // add one settings fault.
    if (fault == Fault::WrongType)
        registry.setValue(RegRoot::CurrentUser, glavni, QStringLiteral("Parity"),
                          RegValue::fromDword(1));
    if (fault == Fault::NotANumber)
        settings.WriteTextSetting(QStringLiteral("LogInterval"), QStringLiteral("x3"));
    if (fault == Fault::UnknownValue)
        settings.WriteTextSetting(QStringLiteral("LogIntervall"), QStringLiteral("60000"));
    // Records a successful run on COM2, which the LastRun row expects printed back to the second
    // in ISO form.
    if (fault == Fault::LastRun)
        recordSuccessfulRun(dir.path(), QStringLiteral("COM2"),
                            QDateTime(QDate(2024, 3, 5), QTime(8, 0)));

    const Result result = runCheck(dir, options);
    // shown joins stdout and stderr, both for failure messages and for the password check.
    const QString shown = result.out.join(u'\n') + QStringLiteral("\n--- stderr:\n") + result.err;
    QVERIFY2(result.status == status, qPrintable(shown));
    // Any output line may carry the expected start, and the order of lines is not checked.
    QVERIFY2(std::any_of(result.out.cbegin(), result.out.cend(),
                         [&](const QString &l) { return l.startsWith(line); }),
             qPrintable(shown));
    // The effective settings come first, each with its source; the
    // password is only ever "set" or "not set".
    const QString comPort = fault == Fault::PortOption
                                ? QStringLiteral("COMPort = 3 (--port)")
                                : QStringLiteral("COMPort = 2 (%1)").arg(registry.file(RegRoot::CurrentUser));
    QVERIFY2(result.out.contains(comPort), qPrintable(shown));
    QVERIFY2(result.out.contains(QStringLiteral("sys_pass = %1 (%2)")
                                     .arg(fault == Fault::NoPassword ? "nije postavljena" : "postavljena",
                                          registry.file(RegRoot::LocalMachine))),
             qPrintable(shown));
    QVERIFY(!shown.contains(password));
    // Without a password, the output must point the user to --set-password.
    if (fault == Fault::NoPassword)
        QVERIFY2(shown.contains(QLatin1String("--set-password")), qPrintable(shown));
    // A check that passed leaves the lines of the others at OK.
    if (status == 0)
        QCOMPARE(result.out.filter(QStringLiteral("GRESKA")), QStringList());
}

// Runs --check against the two settings files in dir, with dir as the working folder, keeping the
// rest of the test's environment.
Result TestHealthCheck::runCheck(const QTemporaryDir &dir, const QStringList &options)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), dir.filePath(QStringLiteral("user.reg")));
    env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), dir.filePath(QStringLiteral("machine.reg")));
    // STATE_DIRECTORY is dropped, so a value inherited from the test's environment cannot send the
    // program's state outside dir.
    env.remove(QStringLiteral("STATE_DIRECTORY"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"),
                  QStringList{QStringLiteral("--check")} + options);
    Result result;
    // A run past kRunBound is killed and waited for, and err says so while status stays -1.
    if (!process.waitForFinished(kRunBound)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("--check did not finish");
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Empty lines are dropped, so each entry of out holds text.
    result.out = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QTEST_GUILESS_MAIN(TestHealthCheck)
#include "tst_health_check.moc"
