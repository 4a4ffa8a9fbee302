/*
 * Tests the helpers that read and write single registry values and the one that picks a serial
 * device for a port number. readRegistryString gives a string value with a trailing NUL and a
 * dword in unsigned decimal, returns empty text when reading fails on I/O, and lets a damaged-file
 * error pass through. WriteRegistryString reports any failure by returning false. serialDevice
 * reads a mapping named after the port from the Ports key of the current-user root, falling back
 * to the system's conventional name. FailingRegistry makes chosen operations throw.
 */
#include "registry_fixture.h"
#include "settings/registry_strings.h"
#include "settings/serial_devices.h"

#include <QtTest>

namespace {

const QString kPorts = kProductKey + QStringLiteral("\\Ports");

} // namespace

// Registered so QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(std::optional<RegValue>)
Q_DECLARE_METATYPE(FailingRegistry::Failure)

class TestRegistryReaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rawString_data();
    void rawString();
    void rawStringFailures_data();
    void rawStringFailures();
    void writeString();
    void writeStringFailure();
    void serialDevice_data();
    void serialDevice();
};

void TestRegistryReaders::rawString_data()
{
    QTest::addColumn<std::optional<RegValue>>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing") << std::optional<RegValue>() << QString();
    // A string comes back with a NUL appended, so an empty string becomes a single NUL and differs
    // from a missing value.
    QTest::newRow("string keeps its NUL") << std::optional(RegValue::string("srv1"))
                                          << QStringLiteral("srv1") + QChar(0);
    QTest::newRow("empty string is its NUL") << std::optional(RegValue::string("")) << QString(QChar(0));
    QTest::newRow("dword") << std::optional(RegValue::fromDword(1234)) << QStringLiteral("1234");
    QTest::newRow("dword unsigned") << std::optional(RegValue::fromDword(0xffffffffu))
                                    << QStringLiteral("4294967295");
}

void TestRegistryReaders::rawString()
{
    QFETCH(std::optional<RegValue>, value);
    QFETCH(QString, expected);

    MemoryRegistry registry;
    if (value)
        registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"), *value);

    QCOMPARE(readRegistryString(registry, RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name")),
             expected);
    // The value was stored under the local-machine root, so the same key under the current user is
    // missing and reads as empty text, with no NUL.
    QCOMPARE(readRegistryString(registry, RegRoot::CurrentUser, kCompanyKey, QStringLiteral("server_name")),
             QString());
}

void TestRegistryReaders::rawStringFailures_data()
{
    QTest::addColumn<FailingRegistry::Failure>("failure");
    QTest::addColumn<QString>("error");

    // An I/O failure is swallowed into empty text; a damaged file is raised, and errorOf returns
    // its text.
    QTest::newRow("unreadable gives empty") << FailingRegistry::Failure::Io << QString();
    QTest::newRow("damaged file is raised") << FailingRegistry::Failure::Damaged << FailingRegistry::kDamagedText;
}

void TestRegistryReaders::rawStringFailures()
{
    QFETCH(FailingRegistry::Failure, failure);
    QFETCH(QString, error);

    FailingRegistry registry;
    // Calling the base setValue stores the value directly, before any failure is armed.
    registry.MemoryRegistry::setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("sys_pass"),
                                      RegValue::string("x"));
    registry.reads = failure;
    QString text = QStringLiteral("unset");
    QCOMPARE(errorOf([&] {
                 text = readRegistryString(registry, RegRoot::LocalMachine, kCompanyKey,
                                           QStringLiteral("sys_pass"));
             }),
             error);
    // Only when nothing was thrown was text assigned, and then it must be empty rather than the
    // stored value.
    if (error.isEmpty())
        QCOMPARE(text, QString());
}

void TestRegistryReaders::writeString()
{
    MemoryRegistry registry;
    // The spaces around the value are kept, not trimmed.
    QVERIFY(WriteRegistryString(registry, RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                                QStringLiteral(" local ")));
    const auto value = registry.value(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"));
    QVERIFY(value);
    QCOMPARE(value->type, RegValue::Type::String);
    QCOMPARE(value->text, QStringLiteral(" local "));
}

void TestRegistryReaders::writeStringFailure()
{
    FailingRegistry registry;
    // Both kinds of failure must turn into false; an exception escaping here would fail the test.
    for (const auto failure : {FailingRegistry::Failure::Io, FailingRegistry::Failure::Damaged}) {
        registry.sets = failure;
        QVERIFY(!WriteRegistryString(registry, RegRoot::LocalMachine, kCompanyKey,
                                     QStringLiteral("server_name"), QStringLiteral("srv")));
    }
}

void TestRegistryReaders::serialDevice_data()
{
    QTest::addColumn<RegRoot>("root");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<RegValue>>("value");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");

    const auto pty = std::optional(RegValue::string("/tmp/zv/terminal"));
    const QString user = QStringLiteral("COM2");
#ifdef Q_OS_WIN
    const QString conventional = user;
#else
    // Elsewhere COM n is /dev/ttyS(n-1), so port 2 falls back to /dev/ttyS1.
    const QString conventional = QStringLiteral("/dev/ttyS1");
#endif
    QTest::newRow("mapped") << RegRoot::CurrentUser << user << pty << 2
                            << QStringLiteral("/tmp/zv/terminal");
    QTest::newRow("port name any case") << RegRoot::CurrentUser << QStringLiteral("com2") << pty << 2
                                        << QStringLiteral("/tmp/zv/terminal");
    // Only the mapping named after the requested port counts, so a mapping for COM1 leaves port 2
    // on its fallback.
    QTest::newRow("other port mapped") << RegRoot::CurrentUser << QStringLiteral("COM1") << pty << 2
                                       << conventional;
    QTest::newRow("empty mapping") << RegRoot::CurrentUser << user
                                   << std::optional(RegValue::string("")) << 2 << conventional;
    // A value of the wrong type is reported, not replaced by the system's port.
    QTest::newRow("dword mapping") << RegRoot::CurrentUser << user
                                   << std::optional(RegValue::fromDword(5)) << 2
                                   << QStringLiteral("Invalid data type for 'Ports\\COM2'");
    // A mapping under the local-machine root is not read.
    QTest::newRow("machine root") << RegRoot::LocalMachine << user << pty << 2 << conventional;
#ifndef Q_OS_WIN
    QTest::newRow("nothing mapped, COM1") << RegRoot::CurrentUser << user
                                          << std::optional<RegValue>() << 1 << QStringLiteral("/dev/ttyS0");
    QTest::newRow("nothing mapped, COM4") << RegRoot::CurrentUser << user
                                          << std::optional<RegValue>() << 4 << QStringLiteral("/dev/ttyS3");
#endif
}

void TestRegistryReaders::serialDevice()
{
    QFETCH(RegRoot, root);
    QFETCH(QString, name);
    QFETCH(std::optional<RegValue>, value);
    QFETCH(int, port);
    QFETCH(QString, device);

    MemoryRegistry registry;
    if (value)
        registry.setValue(root, kPorts, name, *value);

    QString found;
    // errorOf gives the exception's text or empty; whichever applies is compared with the row's
    // expected device.
    const QString error = errorOf([&] { found = ::serialDevice(registry, port); });
    QCOMPARE(error.isEmpty() ? found : error, device);
}

QTEST_GUILESS_MAIN(TestRegistryReaders)
#include "tst_registry_readers.moc"
