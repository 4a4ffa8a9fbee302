/*
 * Tests the login helpers against an in-memory registry and a prompt recorder that can be given
 * answers: decoding the stored system password, finding and storing the server name, deriving the
 * sys file path and ConfigPDV connection string, and asking for a server name when none is stored.
 * Each test seeds a fresh MemoryRegistry, runs one helper with FakePrompts, then checks the
 * returned value, what was written back, and every prompt shown, in order. LockedRegistry stands
 * in for a machine store that refuses writes, so the warning paths run without real permissions.
 */
#include "core/texts.h"
#include "db/nondb.h"
#include "settings/memory_registry.h"
#include "support/config_pdv.h"
#include "support/fake_prompts.h"
#include "support/firebird_fixture.h"

#include <QtTest>

namespace {

// Registry key under which every test reads and writes the login values; the stored() helper looks
// only here.
const QString kCompany = QStringLiteral("Software\\TRELO Computers");
// Exact texts the code under test shows; tests compare them in full, so any change to the wording
// there must be made here too.
const QString kWriteServerFailed = QStringLiteral("Greška prilikom upisa imena servera u registre!");
const QString kWriteSysFileFailed =
    QStringLiteral("Greška prilikom upisa putanje do sys.sys fajla u registre!");
const QString kStored = QStringLiteral("SetServerName: Ime servera upisano u lokalne registre!");
const QString kNameRequired = QStringLiteral("Ime servera mora biti uneto!");

// A registry that, once locked, refuses every write, as the machine store
// does for a user without administrator rights.
class LockedRegistry : public MemoryRegistry
{
public:
    // Set only after seeding, so tests can place values first and then see how the code copes when
    // its own writes throw; reads are never blocked.
    bool locked = false;

    void createKey(RegRoot root, const QString &key) override
    {
        if (locked)
            throw ZvError(ErrorKind::Settings, "Access is denied");
        MemoryRegistry::createKey(root, key);
    }
    void setValue(RegRoot root, const QString &key, const QString &name,
                  const RegValue &value) override
    {
        if (locked)
            throw ZvError(ErrorKind::Settings, "Access is denied");
        MemoryRegistry::setValue(root, key, name, value);
    }
};

// Returns the value of a name under kCompany as text, or nullopt when absent, so tests can compare
// strings and DWORDs alike; a DWORD becomes decimal, e.g. 0xFFFFFFFF reads back as "4294967295".
std::optional<QString> stored(const MemoryRegistry &registry, RegRoot root, const QString &name)
{
    const auto value = registry.value(root, kCompany, name);
    if (!value)
        return std::nullopt;
    return value->type == RegValue::Type::Dword ? QString::number(value->dword) : value->text;
}

// Builds a string from raw character codes so rows can hold codes such as 0 or values above 127
// that a plain literal cannot spell.
QString bytes(std::initializer_list<int> codes)
{
    QString text;
    for (int code : codes)
        text += QChar(code);
    return text;
}

} // namespace

class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decode_data()
    {
        QTest::addColumn<QString>("scrambled");
        // An empty "" is not null: the "length 0" row expects a successful empty decode, while the
        // rows with QString() expect an exception.
        QTest::addColumn<QString>("plain");   // a null QString: decoding fails

        // Length character (position 9) + 51 is the digit n.
        QTest::newRow("length 0") << bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 253}) << "";
        QTest::newRow("length 9 keeps the length character")
            << QString("kmlnpoqs\x06") << QString("abcdefgh\x06");
        QTest::newRow("8-char REG_SZ: NUL is length 3") << QString("egjxxxxx") + QChar(0) << "abg";
        QTest::newRow("shipped default, with its NUL") << QString("vk{}ozto\x05") + QChar(0)
                                                       << "masterke";
        QTest::newRow("codes wrap below 0")
            << bytes({0, 1, 2, 'x', 'x', 'x', 'x', 'x', 5}) << bytes({247, 247, 250, 'o', 'n', 'p', 'o', 'n'});
        // These failure rows cover input shorter than nine characters, a ninth character that is
        // not a digit or is out of range, and a character outside single-byte text.
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("8 characters") << "abcdefgh" << QString();
        QTest::newRow("length character not a digit") << "abcdefghA" << QString();
        QTest::newRow("length character past 9") << bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 7})
                                                 << QString();
        QTest::newRow("not single-byte text") << QString("abcdefgh") + QChar(0x0160) << QString();
    }
    void decode()
    {
        QFETCH(QString, scrambled);
        QFETCH(QString, plain);
        // A null plain text selects the throwing branch, so the column doubles as the expected
        // outcome.
        if (plain.isNull())
            QVERIFY_THROWS_EXCEPTION(ZvError, DecodeSysPass(scrambled));
        else
            QCOMPARE(DecodeSysPass(scrambled), plain);
    }

    void encoderInvertsDecode_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << "";
        QTest::newRow("eight") << "37a4fef9";
        QTest::newRow("three") << "Key";
    }
    void encoderInvertsDecode()
    {
        QFETCH(QString, plain);
        // Round trip through the fixture's encoder at three lengths, including zero and the full
        // eight.
        QCOMPARE(DecodeSysPass(fbtest::EncodeSysPass(plain)), plain);
    }

    void serverName_data()
    {
        QTest::addColumn<RegValue>("machine");   // a null text: no value
        QTest::addColumn<RegValue>("user");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("machineAfter");

        // A null text marks "store nothing"; an empty string is still stored, which the "empty
        // machine value" row relies on.
        const RegValue none = RegValue::string(QString());
        QTest::newRow("machine name wins") << RegValue::string("srv") << RegValue::string("other")
                                           << "srv" << "srv";
        QTest::newRow("user name moves to the machine") << none << RegValue::string("srv2") << "srv2"
                                                        << "srv2";
        QTest::newRow("empty machine value counts as none")
            << RegValue::string("") << RegValue::string("srv3") << "srv3" << "srv3";
        QTest::newRow("none anywhere writes an empty name") << none << none << "" << "";
        QTest::newRow("DWORD as unsigned decimal")
            << RegValue::fromDword(0xFFFFFFFFu) << none << "4294967295" << "4294967295";
    }
    void serverName()
    {
        QFETCH(RegValue, machine);
        QFETCH(RegValue, user);
        QFETCH(QString, name);
        QFETCH(QString, machineAfter);
        MemoryRegistry registry;
        // A DWORD has a null text but must still be written, hence the isString check before the
        // null test.
        if (!machine.isString() || !machine.text.isNull())
            registry.setValue(RegRoot::LocalMachine, kCompany, "server_name", machine);
        if (!user.text.isNull())
            registry.setValue(RegRoot::CurrentUser, kCompany, "server_name", user);
        FakePrompts prompts;

        // Whichever name is found is copied to the machine store, so machineAfter equals the
        // returned name in every row, and no prompt is ever shown.
        QCOMPARE(GetServerName(registry, prompts), name);
        QCOMPARE(stored(registry, RegRoot::LocalMachine, "server_name"), machineAfter);
        QVERIFY(prompts.shown().isEmpty());
    }

    void serverNameWriteFails()
    {
        LockedRegistry registry;
        // The user value is written before locking, so the lookup succeeds but copying it to the
        // machine store throws.
        registry.setValue(RegRoot::CurrentUser, kCompany, "server_name", RegValue::string("srv"));
        registry.locked = true;
        FakePrompts prompts;

        // A failed copy still returns the name found; the only sign is a single warning.
        QCOMPARE(GetServerName(registry, prompts), QString("srv"));
        QCOMPARE(prompts.texts(FakePrompts::Kind::Warning), QStringList{kWriteServerFailed});
    }

    void setServerName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sysFile");
        QTest::addColumn<QString>("configPdv");
        // Names equal to "local" in any case get a sys file path with a drive and "localhost" in
        // ConfigPDV; any other name, including " local " with blanks, is kept as typed and gets a
        // path without a drive.
        QTest::newRow("local") << "local" << "c:\\poslovanje\\sys.sys" << "localhost:ConfigPDV";
        QTest::newRow("LOCAL") << "LOCAL" << "c:\\poslovanje\\sys.sys" << "localhost:ConfigPDV";
        QTest::newRow("LoCaL") << "LoCaL" << "c:\\poslovanje\\sys.sys" << "localhost:ConfigPDV";
        QTest::newRow("blanks are kept") << " local " << "\\poslovanje\\sys.sys" << " local :ConfigPDV";
        QTest::newRow("server") << "srv1" << "\\poslovanje\\sys.sys" << "srv1:ConfigPDV";
    }
    void setServerName()
    {
        QFETCH(QString, name);
        QFETCH(QString, sysFile);
        QFETCH(QString, configPdv);
        MemoryRegistry registry;
        FakePrompts prompts;

        SetServerName(registry, prompts, name);
        QCOMPARE(stored(registry, RegRoot::LocalMachine, "server_name"), name);
        QCOMPARE(stored(registry, RegRoot::CurrentUser, "sys_file"), sysFile);
        QCOMPARE(prompts.texts(FakePrompts::Kind::Message), QStringList{kStored});
        // The name given, then the stored one when none is given.
        QCOMPARE(GetConfigPDV(registry, prompts, name), configPdv);
        // A null name makes GetConfigPDV fall back to the server name just stored, so both calls
        // must agree.
        QCOMPARE(GetConfigPDV(registry, prompts, QString()), configPdv);
    }

    void setServerNameWriteFails()
    {
        LockedRegistry registry;
        registry.locked = true;
        FakePrompts prompts;

        // Both writes are attempted even after the first throws, giving two warnings in this order
        // and no success message.
        SetServerName(registry, prompts, "srv");
        QCOMPARE(prompts.texts(FakePrompts::Kind::Warning),
                 QStringList({kWriteServerFailed, kWriteSysFileFailed}));
        QVERIFY(prompts.texts(FakePrompts::Kind::Message).isEmpty());
    }

    // Blank answers are refused and asked again with the answer as the
    // initial text; the accepted name is stored as typed.
    void promptLoop_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("sysFile");

        QTest::newRow("LOCAL at once") << QStringList{"LOCAL"} << "c:\\poslovanje\\sys.sys";
        QTest::newRow("Cancel on empty, blanks, then Local")
            << QStringList{"", "   ", "Local"} << "c:\\poslovanje\\sys.sys";
        QTest::newRow("blanks around a name") << QStringList{"\t", " srv "} << "\\poslovanje\\sys.sys";
    }
    void promptLoop()
    {
        QFETCH(QStringList, answers);
        QFETCH(QString, sysFile);
        MemoryRegistry registry;
        // The password is stored but no server name is, so GetSysPass must ask for one before
        // returning it.
        fbtest::storeSysPass(registry, "pw");
        FakePrompts prompts;
        for (const QString &answer : answers)
            prompts.answerInput(answer);

        QCOMPARE(GetSysPass(registry, prompts), QString("pw"));

        QList<FakePrompts::Shown> expected;
        // Each prompt is shown with the previous answer as its initial text, the first with an
        // empty one; e.g. {"", "   ", "Local"} expects input with "", error, input with "", error,
        // input with "   ", then the stored message.
        QString initial;
        for (const QString &answer : answers) {
            expected.append({FakePrompts::Kind::Input, "Ime servera : ", "Baza se nalazi na serveru...",
                             initial});
            // Blankness is judged after trimming, but the accepted answer is stored untrimmed, so
            // " srv " keeps its blanks and is not local.
            if (answer.trimmed().isEmpty())
                expected.append({FakePrompts::Kind::Error, kNameRequired, {}, {}});
            initial = answer;
        }
        expected.append({FakePrompts::Kind::Message, kStored, {}, {}});
        QCOMPARE(prompts.shown(), expected);
        QCOMPARE(stored(registry, RegRoot::LocalMachine, "server_name"), answers.last());
        QCOMPARE(stored(registry, RegRoot::CurrentUser, "sys_file"), sysFile);

        // Stored now: the next call asks nothing.
        prompts.clear();
        QCOMPARE(GetSysPass(registry, prompts), QString("pw"));
        QVERIFY(prompts.shown().isEmpty());
    }

    void password_data()
    {
        QTest::addColumn<RegValue>("sysPass");        // a null text: no value
        QTest::addColumn<RegValue>("sysPassDefault");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("damaged");   // a warning says why it is empty

        const RegValue none = RegValue::string(QString());
        QTest::newRow("sys_pass") << RegValue::string(fbtest::EncodeSysPass("secret")) << none
                                  << "secret" << false;
        QTest::newRow("no sys_pass: shipped default") << none << none << "masterke" << false;
        QTest::newRow("empty sys_pass: shipped default")
            << RegValue::string("") << none << "masterke" << false;
        QTest::newRow("no sys_pass: machine's default")
            << none << RegValue::string(fbtest::EncodeSysPass("site")) << "site" << false;
        QTest::newRow("8-character REG_SZ") << RegValue::string("egjxxxxx") << none << "abg" << false;
        QTest::newRow("length character not a digit")
            << RegValue::string("abcdefghA") << none << "" << true;
        QTest::newRow("shorter than 9") << RegValue::string("abc") << none << "" << true;
        QTest::newRow("DWORD") << RegValue::fromDword(7) << none << "" << true;
    }
    void password()
    {
        QFETCH(RegValue, sysPass);
        QFETCH(RegValue, sysPassDefault);
        QFETCH(QString, password);
        QFETCH(bool, damaged);
        MemoryRegistry registry;
        // The server name is seeded so GetSysPass never prompts; any prompt shown must come from
        // the password itself.
        registry.setValue(RegRoot::LocalMachine, kCompany, "server_name", RegValue::string("srv"));
        // Same rule as in serverName: a DWORD is stored even though its text is null.
        if (!sysPass.isString() || !sysPass.text.isNull())
            registry.setValue(RegRoot::LocalMachine, "SOFTWARE\\TRELO Computers", "sys_pass", sysPass);
        if (!sysPassDefault.text.isNull())
            registry.setValue(RegRoot::LocalMachine, "SOFTWARE\\TRELO Computers", "sys_pass_default",
                              sysPassDefault);
        FakePrompts prompts;

        QCOMPARE(GetSysPass(registry, prompts), password);
        if (!damaged) {
            QVERIFY(prompts.shown().isEmpty());
            return;
        }
        // The reason follows the warning's own text, and the login goes on.
        const QStringList warnings = prompts.texts(FakePrompts::Kind::Warning);
        QCOMPARE(prompts.shown().size(), 1);
        QCOMPARE(warnings.size(), 1);
        // The warning must begin with the fixed unreadable-password text and be longer than it,
        // proving a reason was appended; the call still returns an empty password rather than
        // throwing.
        QVERIFY2(warnings.first().startsWith(operatorText(Text::SysPassUnreadable))
                     && warnings.first().size() > operatorText(Text::SysPassUnreadable).size(),
                 qPrintable(warnings.first()));
    }
};

QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
