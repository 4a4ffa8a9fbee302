/*
 * Tests the file-backed registry, which keeps each root in a file of REGEDIT4 export text. Writing
 * produces an exact, sorted export; parsing accepts escapes, blanks, any letter case, CRLF and a
 * BOM; damaged text raises RegistryDamaged naming the file and the line. A file that could not be
 * read is never overwritten, and a value holding a line break is refused without touching the
 * file. init gives every test a fresh temporary directory. main doubles as a writer child: when
 * ZV_TEST_WRITER is set, the process writes values instead of running tests, so
 * twoWritersLoseNothing can run two processes against the same files.
 */
#include "registry_fixture.h"
#include "settings/file_registry.h"
#include "settings/system_registry.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kGlavni = kProductKey + QStringLiteral("\\Glavni");
// How long each writer child may run before the test fails; it is turned into milliseconds for
// waitForFinished, so 60 s becomes 60000.
constexpr std::chrono::seconds kWriterBound{60};
// Each writer writes this many distinct names, so with two writers the final file must hold 80
// values.
constexpr int kWritesPerWriter = 40;

// Gives an empty array when the file cannot be opened, so a missing file compares the same as an
// empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QFile closes when it goes out of scope, so the bytes are on disk before the registry under
// test opens the path.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The writer side of twoWritersLoseNothing, run as a child process: writes
// its own values through the registry named by the environment.
int runWriter(const QString &prefix)
{
    // The registry's file paths come from the environment the parent set, so both children write
    // into the test's temporary files; each setValue is its own write, so the two children
    // interleave many writes.
    auto registry = openSystemRegistry();
    for (int i = 0; i < kWritesPerWriter; ++i)
        registry->setValue(RegRoot::CurrentUser, kGlavni, prefix + QString::number(i),
                           RegValue::string(QString::number(i)));
    return 0;
}

} // namespace

class TestFileRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void writesAnExport();
    void parses_data();
    void parses();
    void damaged_data();
    void damaged();
    void damagedFileIsNotReset();
    void lineBreakIsRefused();
    void emptyKeySurvives();
    void rootsAreSeparateFiles();
    void twoWritersLoseNothing();

private:
    // Replaced in init before every test, so no file from one test reaches the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_user;
    QString m_machine;
};

void TestFileRegistry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The user file sits in a subdirectory that QTemporaryDir does not create, so the first write
    // to it must make that directory.
    m_user = m_dir->filePath(QStringLiteral("cfg/user.reg"));
    m_machine = m_dir->filePath(QStringLiteral("machine.reg"));
}

void TestFileRegistry::writesAnExport()
{
    FileRegistry registry(m_user, m_machine);
    registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("database_name"),
                      RegValue::string(QStringLiteral("C:\\baze\\\"zv\".gdb")));
    registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("COMPort"),
                      RegValue::string(QStringLiteral("3")));
    registry.setValue(RegRoot::CurrentUser, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::fromDword(10));
    registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("Ime"),
                      RegValue::string(QStringLiteral("Đorđe Šćepanović")));

    // Sections are ordered with the shorter company key first, each header followed by its values;
    // names are sorted without letter case (COMPort, database_name, Ime), backslashes and quotes
    // are escaped with a backslash, a dword is eight lowercase hex digits (10 becomes 0000000a),
    // and non-ASCII text stays UTF-8.
    QCOMPARE(QString::fromUtf8(contents(m_user)),
             QStringLiteral("REGEDIT4\n"
                            "\n"
                            "[HKEY_CURRENT_USER\\Software\\TRELO Computers]\n"
                            "\"server_name\"=dword:0000000a\n"
                            "\n"
                            "[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Glavni]\n"
                            "\"COMPort\"=\"3\"\n"
                            "\"database_name\"=\"C:\\\\baze\\\\\\\"zv\\\".gdb\"\n"
                            "\"Ime\"=\"Đorđe Šćepanović\"\n"));
    // Only current-user values were set, so the machine file is never created.
    QVERIFY(!QFile::exists(m_machine));
}

void TestFileRegistry::parses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::optional<RegValue>>("expected");

    const auto row = [](const char *tag, const QByteArray &file, const char *name,
                        std::optional<RegValue> expected) {
        QTest::newRow(tag) << file << QString::fromUtf8(name) << expected;
    };
    // Unlike a written export, this header has no blank line after REGEDIT4, so the blank line is
    // optional when parsing.
    const QByteArray head = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Glavni]\n";
    row("escapes", head + "\"a\\\"b\"=\"c:\\\\x\\\"y\"\n", "a\"b", RegValue::string("c:\\x\"y"));
    row("blanks around =", head + "  \"COMPort\" = \"4\"  \n", "COMPort", RegValue::string("4"));
    row("dword any case", head + "\"COMPort\"=DWORD:FF\n", "COMPort", RegValue::fromDword(255));
    row("dword max", head + "\"COMPort\"=dword:ffffffff\n", "COMPort", RegValue::fromDword(0xffffffffu));
    row("crlf and bom", "\xEF\xBB\xBF" + QByteArray(head).replace("\n", "\r\n") + "\"COMPort\"=\"1\"\r\n", "COMPort",
        RegValue::string("1"));
    row("name any case", head + "\"comport\"=\"2\"\n", "COMPORT", RegValue::string("2"));
    row("key any case",
        "REGEDIT4\n[hkey_current_user\\SOFTWARE\\trelo computers\\ZELVANOR.4500\\glavni]\n\"x\"=\"\"\n", "x",
        RegValue::string(""));
    // Slicing off the first 9 bytes drops "REGEDIT4\n", so the same section appears twice and its
    // later value replaces the earlier one.
    row("last one wins", head + "\"x\"=\"1\"\n" + head.sliced(9) + "\"x\"=\"2\"\n", "x", RegValue::string("2"));
    row("missing", head, "x", std::nullopt);
}

void TestFileRegistry::parses()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, name);
    QFETCH(std::optional<RegValue>, expected);

    // The path is used only as the name the parser puts into its error text.
    const MemoryRegistry registry = parseRegistryFile(file, RegRoot::CurrentUser, m_user);
    const auto value = registry.value(RegRoot::CurrentUser, kGlavni, name);
    QCOMPARE(value.has_value(), expected.has_value());
    if (expected) {
        QCOMPARE(value->type, expected->type);
        QCOMPARE(value->text, expected->text);
        QCOMPARE(value->dword, expected->dword);
    }
}

void TestFileRegistry::damaged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");

    const QByteArray head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\TRELO Computers]\n";
    QTest::newRow("empty file") << QByteArray() << 1;
    QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software]\n") << 1;
    QTest::newRow("version 5 header") << QByteArray("Windows Registry Editor Version 5.00\n") << 1;
    QTest::newRow("value before key") << QByteArray("REGEDIT4\n\"x\"=\"1\"\n") << 2;
    // The file is read for the current user, so a local-machine section is refused at its own
    // line.
    QTest::newRow("other root") << QByteArray("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n") << 3;
    QTest::newRow("deletion") << QByteArray("REGEDIT4\n[-HKEY_CURRENT_USER\\Software]\n") << 2;
    QTest::newRow("empty key part") << QByteArray("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\\\x]\n") << 2;
    // A lone backslash is no valid escape, so a path written without doubled backslashes is
    // refused.
    QTest::newRow("single backslash") << head + "\"database_name\"=\"C:\\baze\\zv.gdb\"\n" << 4;
    QTest::newRow("unterminated") << head + "\"x\"=\"abc\n" << 4;
    QTest::newRow("unquoted name") << head + "x=\"1\"\n" << 4;
    QTest::newRow("no value") << head + "\"x\"\n" << 4;
    QTest::newRow("trailing text") << head + "\"x\"=\"1\" 2\n" << 4;
    QTest::newRow("dword too long") << head + "\"x\"=dword:000000001\n" << 4;
    QTest::newRow("dword empty") << head + "\"x\"=dword:\n" << 4;
    QTest::newRow("other type") << head + "\"x\"=hex:01,02\n" << 4;
    QTest::newRow("not utf-8") << head + "\n\"x\"=\"\xe8\"\n" << 5;
}

void TestFileRegistry::damaged()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);

    put(m_machine, file);
    // Using the same path for both roots makes the current-user lookup read the file just put
    // there.
    FileRegistry registry(m_machine, m_machine);
    try {
        registry.value(RegRoot::CurrentUser, kCompanyKey, QStringLiteral("x"));
        QFAIL("a damaged file was read");
    } catch (const RegistryDamaged &e) {
        QVERIFY2(e.text().contains(m_machine), qPrintable(e.text()));
        // The line number appears in the error as "red N:".
        QVERIFY2(e.text().contains(QStringLiteral("red %1:").arg(line)), qPrintable(e.text()));
    }
}

void TestFileRegistry::damagedFileIsNotReset()
{
    const QByteArray file = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"a\"=\"1\"\n\"b\"=\"C:\\x\"\n";
    put(m_machine, file);
    FileRegistry registry(m_machine, m_machine);

    QVERIFY_THROWS_EXCEPTION(RegistryDamaged,
                             registry.setValue(RegRoot::CurrentUser, QStringLiteral("Software"),
                                               QStringLiteral("a"), RegValue::string("2")));
    QVERIFY_THROWS_EXCEPTION(RegistryDamaged,
                             registry.createKey(RegRoot::CurrentUser, QStringLiteral("Software\\New")));
    // Neither a set nor a create may write over a file it could not read, so the damaged bytes
    // stay as they were.
    QCOMPARE(contents(m_machine), file);
}

void TestFileRegistry::lineBreakIsRefused()
{
    FileRegistry registry(m_user, m_machine);
    registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("x"), RegValue::string("1"));
    const QByteArray before = contents(m_user);

    // A line break cannot be written onto one line of the export, so the value is refused and both
    // the file and the stored value keep "1".
    QVERIFY_THROWS_EXCEPTION(ZvError, registry.setValue(RegRoot::CurrentUser, kGlavni, QStringLiteral("x"),
                                                        RegValue::string("a\r\nb")));
    QCOMPARE(contents(m_user), before);
    QCOMPARE(registry.value(RegRoot::CurrentUser, kGlavni, QStringLiteral("x"))->text, QStringLiteral("1"));

    // Values written together land together or not at all.
    QVERIFY_THROWS_EXCEPTION(ZvError, registry.setValues(RegRoot::CurrentUser, kGlavni,
                                                         {{QStringLiteral("x"), RegValue::string("2")},
                                                          {QStringLiteral("y"), RegValue::string("a\nb")}}));
    QCOMPARE(contents(m_user), before);
}

void TestFileRegistry::emptyKeySurvives()
{
    FileRegistry registry(m_user, m_machine);
    registry.createKey(RegRoot::CurrentUser, kProductKey);

    QCOMPARE(contents(m_user),
             QByteArray("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500]\n"));
    registry.setValue(RegRoot::CurrentUser, kCompanyKey + QStringLiteral("\\Other"),
                      QStringLiteral("x"), RegValue::string("1"));

    // A second registry reads the file anew: the company key exists because a key below it has a
    // section, while Glavni was never created.
    FileRegistry again(m_user, m_machine);
    QVERIFY(again.keyExists(RegRoot::CurrentUser, kProductKey));
    QVERIFY(again.keyExists(RegRoot::CurrentUser, kCompanyKey));
    QVERIFY(!again.keyExists(RegRoot::CurrentUser, kGlavni));
}

void TestFileRegistry::rootsAreSeparateFiles()
{
    FileRegistry registry(m_user, m_machine);
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::string("local"));

    // A local-machine write touches only the machine file, and the current-user root does not see
    // its value.
    QVERIFY(!QFile::exists(m_user));
    QVERIFY(contents(m_machine).contains("[HKEY_LOCAL_MACHINE\\Software\\TRELO Computers]"));
    QVERIFY(!registry.value(RegRoot::CurrentUser, kCompanyKey, QStringLiteral("server_name")));
    QCOMPARE(registry.value(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"))->text,
             QStringLiteral("local"));
}

// Two child processes of this executable write into the same user file at once; every value of
// both must survive, so one writer's save may not drop what the other saved.
void TestFileRegistry::twoWritersLoseNothing()
{
    const QStringList prefixes{QStringLiteral("a"), QStringLiteral("b")};
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const QString &prefix : prefixes) {
        auto writer = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZV_TEST_WRITER"), prefix);
        env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), m_user);
        env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), m_machine);
        writer->setProcessEnvironment(env);
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        // Started with no arguments, the child finds ZV_TEST_WRITER in main and runs runWriter
        // instead of the tests.
        writer->start(QCoreApplication::applicationFilePath(), {});
        writers.push_back(std::move(writer));
    }
    for (auto &writer : writers) {
        QVERIFY(writer->waitForFinished(int(std::chrono::milliseconds(kWriterBound).count())));
        QCOMPARE(writer->exitCode(), 0);
    }

    FileRegistry registry(m_user, m_machine);
    for (const QString &prefix : prefixes)
        for (int i = 0; i < kWritesPerWriter; ++i)
            QVERIFY2(registry.value(RegRoot::CurrentUser, kGlavni, prefix + QString::number(i)),
                     qPrintable(prefix + QString::number(i)));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Checked before QTest runs, so a writer child never runs the test functions.
    const QString writer = qEnvironmentVariable("ZV_TEST_WRITER");
    if (!writer.isEmpty())
        return runWriter(writer);
    TestFileRegistry test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_file_registry.moc"
