#include "registry_fixture.h"
#include "settings/file_registry.h"
#include "settings/settings_store.h"

#include <QtTest>

namespace {

const QString kGlavni = kProductKey + QStringLiteral("\\Glavni");

std::optional<RegValue> stored(const Registry &registry, const QString &name)
{
    return registry.value(RegRoot::CurrentUser, kGlavni, name);
}

} // namespace

Q_DECLARE_METATYPE(std::optional<RegValue>)
Q_DECLARE_METATYPE(FailingRegistry::Failure)

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyMachineGivesDefaults();
    void readInt_data();
    void readInt();
    void readText_data();
    void readText();
    void writeIntIsDecimalText_data();
    void writeIntIsDecimalText();
    void writeCreatesSubkey();
    void failures_data();
    void failures();
    void settingsFileThatIsAFolder();
};

void TestSettingsStore::emptyMachineGivesDefaults()
{
    MemoryRegistry registry;
    SettingsStore store(registry);

    QCOMPARE(store.read(settings::comPort), 2);
    QCOMPARE(store.read(settings::dataBits), 8);
    QCOMPARE(store.read(settings::stopBits), 1);
    QCOMPARE(store.read(settings::parity), 0);
    QCOMPARE(store.read(settings::logInterval), 60000);
    QCOMPARE(store.read(settings::databaseName), QString());

    QVERIFY(registry.keyExists(RegRoot::CurrentUser, kProductKey));
    QVERIFY(!registry.keyExists(RegRoot::CurrentUser, kGlavni));
    QVERIFY(registry.keys(RegRoot::LocalMachine).isEmpty());
}

void TestSettingsStore::readInt_data()
{
    QTest::addColumn<std::optional<RegValue>>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");

    const QString invalid = QStringLiteral("Invalid data type for 'COMPort'");
    QTest::newRow("missing") << std::optional<RegValue>() << 2 << QString();
    QTest::newRow("3") << std::optional(RegValue::string("3")) << 3 << QString();
    QTest::newRow("negative") << std::optional(RegValue::string("-5")) << -5 << QString();
    QTest::newRow("x3") << std::optional(RegValue::string("x3")) << 2 << QString();
    QTest::newRow("3x") << std::optional(RegValue::string("3x")) << 2 << QString();
    QTest::newRow("empty") << std::optional(RegValue::string("")) << 2 << QString();
    QTest::newRow("hex") << std::optional(RegValue::string("0x10")) << 2 << QString();
    QTest::newRow("int max") << std::optional(RegValue::string("2147483647")) << 2147483647 << QString();
    QTest::newRow("above int") << std::optional(RegValue::string("2147483648")) << 2 << QString();
    QTest::newRow("expandable") << std::optional(RegValue{RegValue::Type::ExpandString, "4", 0}) << 4 << QString();
    QTest::newRow("dword") << std::optional(RegValue::fromDword(3)) << 0 << invalid;
}

void TestSettingsStore::readInt()
{
    QFETCH(std::optional<RegValue>, value);
    QFETCH(int, expected);
    QFETCH(QString, error);

    MemoryRegistry registry;
    if (value)
        registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("COMPort"), *value);
    SettingsStore store(registry);

    int result = 0;
    QCOMPARE(errorOf([&] { result = store.read(settings::comPort); }), error);
    if (error.isEmpty())
        QCOMPARE(result, expected);
}

void TestSettingsStore::readText_data()
{
    QTest::addColumn<std::optional<RegValue>>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing") << std::optional<RegValue>() << QString() << QString();
    QTest::newRow("empty") << std::optional(RegValue::string("")) << QString() << QString();
    QTest::newRow("path") << std::optional(RegValue::string("srv:C:\\baze\\zv.gdb"))
                          << QStringLiteral("srv:C:\\baze\\zv.gdb") << QString();
    QTest::newRow("dword") << std::optional(RegValue::fromDword(0)) << QString()
                           << QStringLiteral("Invalid data type for 'database_name'");
}

void TestSettingsStore::readText()
{
    QFETCH(std::optional<RegValue>, value);
    QFETCH(QString, expected);
    QFETCH(QString, error);

    MemoryRegistry registry;
    if (value)
        registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("database_name"), *value);
    SettingsStore store(registry);

    QString result;
    QCOMPARE(errorOf([&] { result = store.read(settings::databaseName); }), error);
    QCOMPARE(result, expected);
}

void TestSettingsStore::writeIntIsDecimalText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("five minutes") << 5 * 60000 << QStringLiteral("300000");
    QTest::newRow("zero") << 0 << QStringLiteral("0");
    QTest::newRow("negative") << -12 << QStringLiteral("-12");
    QTest::newRow("int min") << std::numeric_limits<int>::min() << QStringLiteral("-2147483648");
}

void TestSettingsStore::writeIntIsDecimalText()
{
    QFETCH(int, value);
    QFETCH(QString, text);

    MemoryRegistry registry;
    SettingsStore store(registry);
    store.write(settings::logInterval, value);

    const auto written = stored(registry, QStringLiteral("LogInterval"));
    QVERIFY(written);
    QCOMPARE(written->type, RegValue::Type::String);
    QCOMPARE(written->text, text);
    QCOMPARE(store.read(settings::logInterval), value);
}

void TestSettingsStore::writeCreatesSubkey()
{
    MemoryRegistry registry;
    SettingsStore store(registry);
    store.write(settings::databaseName, QStringLiteral("localhost:/data/zv.fdb"));

    QVERIFY(registry.keyExists(RegRoot::CurrentUser, kGlavni));
    QCOMPARE(store.read(settings::databaseName), QStringLiteral("localhost:/data/zv.fdb"));
}

void TestSettingsStore::failures_data()
{
    using F = FailingRegistry::Failure;
    QTest::addColumn<F>("reads");
    QTest::addColumn<F>("creates");
    QTest::addColumn<F>("sets");
    QTest::addColumn<bool>("productKeyExists");
    QTest::addColumn<QString>("readError");
    QTest::addColumn<QString>("writeError");

    const QString damaged = FailingRegistry::kDamagedText;
    QTest::newRow("value unreadable") << F::Io << F::None << F::None << true
                                      << QStringLiteral("Failed to get data for 'COMPort': disk") << QString();
    QTest::newRow("subkey not creatable") << F::None << F::Io << F::None << true
                                          << QString() << QStringLiteral("Failed to create key Glavni: disk");
    QTest::newRow("key not creatable") << F::None << F::Io << F::None << false
                                       << QStringLiteral("Failed to create key Software\\TRELO Computers\\Zelvanor.4500: disk")
                                       << QStringLiteral("Failed to create key Software\\TRELO Computers\\Zelvanor.4500: disk");
    QTest::newRow("value not writable") << F::None << F::None << F::Io << true
                                        << QString() << QStringLiteral("Failed to set data for 'COMPort': disk");
    QTest::newRow("damaged on value") << F::Damaged << F::None << F::None << true << damaged << QString();
    QTest::newRow("damaged on key") << F::None << F::Damaged << F::None << false << damaged << damaged;
    QTest::newRow("damaged on set") << F::None << F::None << F::Damaged << true << QString() << damaged;
}

void TestSettingsStore::failures()
{
    using F = FailingRegistry::Failure;
    QFETCH(F, reads);
    QFETCH(F, creates);
    QFETCH(F, sets);
    QFETCH(bool, productKeyExists);
    QFETCH(QString, readError);
    QFETCH(QString, writeError);

    FailingRegistry registry;
    if (productKeyExists)
        registry.MemoryRegistry::createKey(RegRoot::CurrentUser, kProductKey);
    registry.reads = reads;
    registry.creates = creates;
    registry.sets = sets;
    SettingsStore store(registry);

    QCOMPARE(errorOf([&] { store.read(settings::comPort); }), readError);
    QCOMPARE(errorOf([&] { store.write(settings::comPort, 3); }), writeError);
}

// A folder where the settings file should be: the error says which file
// and why, not only which key.
void TestSettingsStore::settingsFileThatIsAFolder()
{
    QTemporaryDir dir;
    const QString userFile = dir.filePath(QStringLiteral("user.reg"));
    QVERIFY(QDir().mkpath(userFile));
    FileRegistry registry(userFile, dir.filePath(QStringLiteral("machine.reg")));
    SettingsStore store(registry);

    const QString error = errorOf([&] { store.read(settings::comPort); });
    QVERIFY2(error.startsWith(QStringLiteral("Failed to create key Software\\TRELO Computers\\Zelvanor.4500: "))
                 && error.contains(userFile),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
