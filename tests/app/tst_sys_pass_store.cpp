// The stored password: what --set-password writes is what the login reads
// back, and a password the stored form cannot hold is refused before
// anything is written.

#include "app/sys_pass_store.h"
#include "core/error.h"
#include "db/nondb.h"
#include "settings/file_registry.h"
#include "settings/settings_table.h"
#include "support/fake_prompts.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr int kRunBound = 30000;   // milliseconds

// A registry in files of `dir` with a server name, so a login asks nothing.
FileRegistry siteRegistry(const QTemporaryDir &dir)
{
    FileRegistry registry(dir.filePath(QStringLiteral("user.reg")),
                          dir.filePath(QStringLiteral("machine.reg")));
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::string(QStringLiteral("local")));
    return registry;
}

QString loginPassword(FileRegistry &registry)
{
    FakePrompts prompts;
    return GetSysPass(registry, prompts);
}

} // namespace

class TestSysPassStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void shippedDefaultIsTheSameScrambling();
    void refused_data();
    void refused();
    void setPasswordCommand_data();
    void setPasswordCommand();
    void loginHintOnlyWithoutPassword();
};

void TestSysPassStore::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("one character") << QStringLiteral("a");
    // Its length character is the NUL: eight characters are stored and the
    // string's terminating NUL is read as the ninth.
    QTest::newRow("three characters") << QStringLiteral("abc");
    QTest::newRow("eight characters") << QStringLiteral("Zv!8 x#q");
    QTest::newRow("characters that wrap past 255") << QString::fromLatin1("\xff\xfa\xf9");
    QTest::newRow("latin-1 letters") << QString::fromLatin1("\xe9t\xe9");
}

void TestSysPassStore::roundTrip()
{
    QFETCH(QString, plain);
    QTemporaryDir dir;
    FileRegistry registry = siteRegistry(dir);
    storeSysPass(registry, plain);
    QCOMPARE(loginPassword(registry), plain);
    QVERIFY(sysPassIsSet(registry));
}

void TestSysPassStore::shippedDefaultIsTheSameScrambling()
{
    // The product has always shipped this scrambled text for "masterke".
    QCOMPARE(ScrambleSysPass(QStringLiteral("masterke")),
             QString::fromLatin1(settings::sysPassShipped));
}

void TestSysPassStore::refused_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << QString() << operatorText(Text::PasswordEmpty);
    QTest::newRow("nine characters") << QStringLiteral("123456789")
                                     << operatorText(Text::PasswordTooLong, {"8"});
    QTest::newRow("beyond one byte") << QStringLiteral("ab\u0107")
                                     << operatorText(Text::PasswordCharacterRefused, {"3"});
    // 0xfe + 1 + 1 wraps to 0: the settings file would cut the value there.
    QTest::newRow("scrambles to NUL") << QString::fromLatin1("\xfe")
                                      << operatorText(Text::PasswordCharacterRefused, {"1"});
    // 9 + 2 + 2 is a carriage return, which ends a line of the file.
    QTest::newRow("scrambles to a line break") << QStringLiteral("a\t")
                                               << operatorText(Text::PasswordCharacterRefused, {"2"});
}

void TestSysPassStore::refused()
{
    QFETCH(QString, plain);
    QFETCH(QString, error);
    QTemporaryDir dir;
    FileRegistry registry = siteRegistry(dir);
    try {
        storeSysPass(registry, plain);
        QFAIL("the password was stored");
    } catch (const ZvError &e) {
        QCOMPARE(e.text(), error);
    }
    QVERIFY(!sysPassIsSet(registry));
}

void TestSysPassStore::setPasswordCommand_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored");
    QTest::newRow("line") << QByteArray("s3cret\n") << 0 << QStringLiteral("s3cret");
    QTest::newRow("windows line end") << QByteArray("s3cret\r\n") << 0 << QStringLiteral("s3cret");
    QTest::newRow("no line end") << QByteArray("s3cret") << 0 << QStringLiteral("s3cret");
    QTest::newRow("too long") << QByteArray("much too long\n") << 2 << QString();
    QTest::newRow("nothing") << QByteArray() << 2 << QString();
}

// The program as an administrator runs it: `echo ... | zelvanor-collect
// --set-password`, on a machine file that was world-readable.
void TestSysPassStore::setPasswordCommand()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    FileRegistry registry = siteRegistry(dir);
    const QString machine = dir.filePath(QStringLiteral("machine.reg"));
    QFile::setPermissions(machine, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                       | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QFile user(dir.filePath(QStringLiteral("user.reg")));
    QVERIFY(user.open(QIODevice::WriteOnly) && user.write("REGEDIT4\n") == 9);
    user.close();

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), user.fileName());
    env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), machine);
    process.setProcessEnvironment(env);
    process.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect"),
                  {QStringLiteral("--set-password")});
    QVERIFY(process.waitForStarted(kRunBound));
    process.write(input);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(kRunBound));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), status);
    if (status != 0) {
        QVERIFY2(!err.isEmpty(), "a refusal says why");
        QVERIFY(!sysPassIsSet(registry));
        return;
    }
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(!process.readAllStandardOutput().contains(stored.toUtf8()));
    QCOMPARE(loginPassword(registry), stored);
    QCOMPARE(QFile::permissions(machine),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                 | QFileDevice::WriteUser | QFileDevice::ReadGroup);
}

void TestSysPassStore::loginHintOnlyWithoutPassword()
{
    const QString refused =
        QStringLiteral("Your user name and password are not defined. Ask your database "
                       "administrator to set up a Firebird login.");
    QTemporaryDir dir;
    FileRegistry registry = siteRegistry(dir);
    const QString hint = loginHint(registry, refused, QStringLiteral("/etc/zelvanor/machine.reg"));
    QVERIFY2(hint.contains(QLatin1String("sys_pass")) && hint.contains(QLatin1String("--set-password"))
                 && hint.contains(QLatin1String("/etc/zelvanor/machine.reg")),
             qPrintable(hint));
    // A failure of another kind, or a password that is set but wrong, is
    // not helped by setting one.
    QVERIFY(loginHint(registry, QStringLiteral("I/O error for file"), QString()).isEmpty());
    storeSysPass(registry, QStringLiteral("wrong"));
    QVERIFY(loginHint(registry, refused, QString()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSysPassStore)
#include "tst_sys_pass_store.moc"
