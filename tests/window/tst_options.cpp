/*
 * Tests the options dialog TfrmOptions by driving it through its named widgets and actions and
 * then checking what reached the registry and which prompts appeared. Each test builds a Rig: an
 * in-memory registry, a settings store over it, fake prompts, and a database tester that answers
 * at once. Rig::open() must come before part(), type(), trigger() or text(), because each of these
 * reads through the dialog pointer. The tests cover loading fields from stored values, writing on
 * OK, refusing bad minutes and device addresses, the database test, the browse choices, and how
 * keys and commands end the dialog.
 */
#include "window/options.h"
#include "core/error.h"
#include "core/texts.h"
#include "settings/memory_registry.h"
#include "settings/serial_devices.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

using Kind = FakePrompts::Kind;

// The settings key the dialog reads and writes; stored() finds it by its lowercased form.
const QString kGlavni = kProductKey + QStringLiteral("\\Glavni");

// The dialog over a registry in memory. The database test records the
// paths it was given and answers as `testAnswer` says.
struct Rig
{
    // TfrmOptions::TestOutcome(testAnswer) converts by underlying value, so these enumerators must
    // stay in the same order as that enum's.
    enum class Answer { Opens, Fails, Busy };

    // Declared before settings so the registry already exists when settings is built from it.
    MemoryRegistry registry;
    SettingsStore settings{registry};
    FakePrompts prompts;
    QStringList testedPaths;
    Answer testAnswer = Answer::Opens;
    // Declared last, so it is destroyed first, while the registry, settings and prompts it refers
    // to are still alive.
    std::unique_ptr<TfrmOptions> dialog;

    // Builds a fresh dialog, replacing any earlier one. The tester it passes records every path
    // and calls the answer before returning, so a test can check the result straight after the
    // click.
    TfrmOptions &open()
    {
        dialog = std::make_unique<TfrmOptions>(
            settings, registry, prompts,
            [this](const QString &path, const TfrmOptions::TestAnswer &answer) {
                testedPaths << path;
                // A server's message breaks its lines with line feeds.
                answer(TfrmOptions::TestOutcome(testAnswer),
                       testAnswer == Answer::Fails
                           ? QStringLiteral("I/O error during \"open\" operation\nNo such file")
                           : QString());
            });
        return *dialog;
    }

    // Looks a widget or action up by object name. A missing name stops the whole run through
    // qFatal, so a renamed control shows up by its name instead of as a null dereference later.
    template <typename T>
    T *part(const char *name) const
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no %s in the dialog", name);
        return found;
    }

    // Goes through the QAction, so the command runs even while the dialog is not shown.
    void trigger(const char *action) const { part<QAction>(action)->trigger(); }
    void type(const char *field, const QString &text) const { part<QLineEdit>(field)->setText(text); }
    QString text(const char *field) const { return part<QLineEdit>(field)->text(); }

    // Every value under Glavni as name=text, sorted.
    QStringList stored() const
    {
        QStringList out;
        const auto keys = registry.keys(RegRoot::CurrentUser);
        const auto key = keys.find(kGlavni.toLower());
        if (key == keys.end())
            return out;
        for (auto it = key->values.begin(); it != key->values.end(); ++it)
            out << key->names.value(it.key()) + QLatin1Char('=') + it->text;
        out.sort();
        return out;
    }

    // Writes through SettingsStore, the same path the dialog reads from. Numbers are stored as
    // text here, which lets tests give values such as "x3" that the dialog must reject.
    void store(const QString &name, const QString &text)
    {
        settings.WriteTextSetting(name, text);
    }
};

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // pathOfField trims blanks and removes only a matching pair of quotes. An unbalanced quote
    // stays, and an unquoted path with a blank is kept whole.
    void pathField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/data/zv.fdb" << "/data/zv.fdb";
        QTest::newRow("quoted blank") << "\"/data/moje baze/zv.fdb\"" << "/data/moje baze/zv.fdb";
        QTest::newRow("blank without quotes, read whole")
            << "\\\\server\\d\\moje baze\\zv.gdb" << "\\\\server\\d\\moje baze\\zv.gdb";
        QTest::newRow("blanks around") << "  /data/zv.fdb " << "/data/zv.fdb";
        QTest::newRow("one quote only") << "\"/data/zv.fdb" << "\"/data/zv.fdb";
        QTest::newRow("lone quote") << "\"" << "\"";
        QTest::newRow("empty") << "" << "";
    }

    void pathField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, path);
        // For example "  /data/zv.fdb " gives "/data/zv.fdb".
        QCOMPARE(pathOfField(typed), path);
        // What the field shows for a path reads back as that path.
        QCOMPARE(pathOfField(pathFieldText(path)), path);
    }

    // Each row stores values under Glavni and lists what the seven fields should show once the
    // dialog opens.
    void fieldsFromTheStore_data()
    {
        QTest::addColumn<QStringList>("stored");   // name=text
        QTest::addColumn<QVariantList>("shown");   // port, data, parity, stop, minutes, base, folder

        // With nothing stored, the fields show their defaults: port 2, 8 data bits, no parity, 1
        // stop bit, 1 minute, and empty paths.
        QTest::newRow("empty machine")
            << QStringList() << QVariantList{2, 8, false, 1, "1", "", ""};
        // Stored numbers past what the fields allow come out as 4, 7 and 2. 90000 ms is 1.5
        // minutes and shows as "1", so the minutes are cut down to whole numbers. A server
        // connection string is shown exactly as stored.
        QTest::newRow("one and a half minutes, values beyond the ranges")
            << QStringList{"COMPort=9", "DataBits=5", "Parity=1", "StopBits=3", "LogInterval=90000",
                           "database_name=srv:c:\\baze\\zv.gdb", "LogFolder=/var/zv"}
            << QVariantList{4, 7, true, 2, "1", "srv:c:\\baze\\zv.gdb", "/var/zv"};
        // Only Parity=1 checks the box. 30000 ms shows as "0". Paths containing a blank are shown
        // in quotes.
        QTest::newRow("half a minute, parity other than 1, path with a blank")
            << QStringList{"Parity=2", "LogInterval=30000", "database_name=/moje baze/zv.fdb",
                           "LogFolder=/dnevni logovi"}
            << QVariantList{2, 8, false, 1, "0", "\"/moje baze/zv.fdb\"", "\"/dnevni logovi\""};
        // Text that is not a number, or is empty, falls back to the default.
        QTest::newRow("not numbers") << QStringList{"COMPort=x3", "LogInterval="}
                                     << QVariantList{2, 8, false, 1, "1", "", ""};
    }

    void fieldsFromTheStore()
    {
        QFETCH(QStringList, stored);
        QFETCH(QVariantList, shown);
        Rig rig;
        // Splits at the first '=' only, so a value may itself contain '='.
        for (const QString &value : stored)
            rig.store(value.section('=', 0, 0), value.section('=', 1));
        TfrmOptions &dialog = rig.open();

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Podesavanja"));
        QCOMPARE(rig.part<QSpinBox>("edtPort")->value(), shown[0].toInt());
        QCOMPARE(rig.part<QSpinBox>("edtData")->value(), shown[1].toInt());
        QCOMPARE(rig.part<QCheckBox>("cbxParity")->isChecked(), shown[2].toBool());
        QCOMPARE(rig.part<QSpinBox>("edtStop")->value(), shown[3].toInt());
        QCOMPARE(rig.text("edtMin"), shown[4].toString());
        QCOMPARE(rig.text("fnBaza"), shown[5].toString());
        QCOMPARE(rig.text("fnLogovi"), shown[6].toString());
        QCOMPARE(rig.part<QToolButton>("sbTest")->toolTip(), QStringLiteral("Test baze"));
        // Opening reads; nothing is written before OK.
        QCOMPARE(rig.stored().size(), stored.size());
        QVERIFY(rig.prompts.shown().isEmpty());
    }

    // OK writes the six settings and the folder; a network path is stored
    // as the server's connection string.
    void okWrites_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("minutes");   // typed; null leaves the field
        QTest::addColumn<QString>("base");      // typed into fnBaza; null leaves it
        QTest::addColumn<QString>("server");    // configured server name
        QTest::addColumn<QStringList>("written");

        // The serial defaults are written on every OK, even when nothing was touched.
        const QStringList serial{"COMPort=2", "DataBits=8", "Parity=0", "StopBits=1"};
        // The stored 90000 shows as "1" minute, so OK writes 60000: the half minute is lost on a
        // round trip.
        QTest::newRow("untouched, one and a half minutes")
            << QStringList{"LogInterval=90000", "database_name=/data/zv.fdb"} << QString() << QString()
            << "" << serial + QStringList{"LogFolder=", "LogInterval=60000", "database_name=/data/zv.fdb"};
        QTest::newRow("zero minutes")
            << QStringList() << "0" << "/data/zv.fdb" << ""
            << serial + QStringList{"LogFolder=", "LogInterval=0", "database_name=/data/zv.fdb"};
        // 35791 × 60000 = 2147460000, which still fits a signed 32-bit int (at most 2147483647).
        // The blanks around the number are ignored.
        QTest::newRow("largest interval")
            << QStringList() << " 35791 " << "" << ""
            << serial + QStringList{"LogFolder=", "LogInterval=2147460000", "database_name="};
        // With an empty server name, a UNC path \\host\c\... is stored as host:c:\..., taking the
        // host from the path.
        QTest::newRow("network path, host of the path")
            << QStringList() << "5" << "\\\\host\\c\\baze\\log.gdb" << ""
            << serial + QStringList{"LogFolder=", "LogInterval=300000",
                                    "database_name=host:c:\\baze\\log.gdb"};
        // A configured server name replaces the host from the path.
        QTest::newRow("network path, configured server")
            << QStringList() << "5" << "\\\\server\\d\\baze\\log.gdb" << "dbserver"
            << serial + QStringList{"LogFolder=", "LogInterval=300000",
                                    "database_name=dbserver:d:\\baze\\log.gdb"};
        // A local path is stored without its quotes, and the server name has no effect on it.
        QTest::newRow("quoted path with a blank")
            << QStringList() << "1" << "\"/moje baze/zv.fdb\"" << "dbserver"
            << serial + QStringList{"LogFolder=", "LogInterval=60000", "database_name=/moje baze/zv.fdb"};
    }

    void okWrites()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, minutes);
        QFETCH(QString, base);
        QFETCH(QString, server);
        QFETCH(QStringList, written);
        Rig rig;
        for (const QString &value : stored)
            rig.store(value.section('=', 0, 0), value.section('=', 1));
        // Set on every row, even when empty, so the empty rows check the fallback to the path's
        // host.
        rig.registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                              RegValue::string(server));
        TfrmOptions &dialog = rig.open();
        if (!minutes.isNull())
            rig.type("edtMin", minutes);
        if (!base.isNull())
            rig.type("fnBaza", base);

        rig.trigger("btnOK");

        // When the check fails, it prints any error texts, so an unexpected prompt explains
        // itself.
        QVERIFY2(rig.prompts.shown().isEmpty(), qPrintable(rig.prompts.texts(Kind::Error).join('\n')));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        written.sort();
        QCOMPARE(rig.stored(), written);
    }

    // Whatever the fields show on OK is what gets written, including a folder typed in quotes,
    // which is stored without them.
    void okWritesTheFieldsAsShown()
    {
        Rig rig;
        rig.open();
        rig.part<QSpinBox>("edtPort")->setValue(3);
        rig.part<QSpinBox>("edtData")->setValue(7);
        rig.part<QCheckBox>("cbxParity")->setChecked(true);
        rig.part<QSpinBox>("edtStop")->setValue(2);
        // A field emptied by the operator shows its value again and writes it.
        rig.part<QSpinBox>("edtStop")->findChild<QLineEdit *>()->clear();
        rig.type("fnLogovi", "\"/dnevni logovi\"");
        rig.trigger("btnOK");
        QCOMPARE(rig.part<QSpinBox>("edtStop")->text(), QStringLiteral("2"));
        // LogInterval comes from the default "1" minute, and database_name is written even when
        // empty.
        QCOMPARE(rig.stored(), QStringList({"COMPort=3", "DataBits=7", "LogFolder=/dnevni logovi",
                                            "LogInterval=60000", "Parity=1", "StopBits=2",
                                            "database_name="}));
    }

    // Minutes that are no number: the serial settings are written, the rest
    // not, the error reaches the error box and the dialog stays open for a
    // correction.
    void minutesNotANumber_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::newRow("letters") << "pet";
        QTest::newRow("empty") << "";
        QTest::newRow("fraction") << "1.5";
    }

    // Writing stops at the minutes, so a half-finished OK leaves the serial values new and the old
    // database path in place.
    void minutesNotANumber()
    {
        QFETCH(QString, minutes);
        Rig rig;
        rig.store("database_name", "/old.fdb");
        TfrmOptions &dialog = rig.open();
        rig.part<QSpinBox>("edtPort")->setValue(4);
        rig.type("edtMin", minutes);
        rig.type("fnBaza", "/new.fdb");

        rig.trigger("btnOK");

        // The message repeats the typed text inside quotes, even when it is empty.
        QCOMPARE(rig.prompts.texts(Kind::Error),
                 QStringList({"'" + minutes + "' is not a valid integer value."}));
        QCOMPARE(rig.stored(), QStringList({"COMPort=4", "DataBits=8", "Parity=0", "StopBits=1",
                                            "database_name=/old.fdb"}));
        // A result of 0 means the dialog was neither accepted nor rejected, so it is still
        // waiting.
        QCOMPARE(dialog.result(), 0);

        // After the correction, the same dialog accepts and writes the rest: 2 minutes is stored
        // as 120000 ms.
        rig.type("edtMin", "2");
        rig.trigger("btnOK");
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(rig.stored().contains("LogInterval=120000"));
        QVERIFY(rig.stored().contains("database_name=/new.fdb"));
    }

    // Numbers that make no interval are refused before anything is written.
    void minutesOutOfRange_data()
    {
        QTest::addColumn<QString>("minutes");
        QTest::newRow("negative") << "-1";
        // 35792 × 60000 = 2147520000, which no longer fits a signed 32-bit int.
        QTest::newRow("one past the largest") << "35792";
        QTest::newRow("beyond 32 bits") << "99999999999";
    }

    void minutesOutOfRange()
    {
        QFETCH(QString, minutes);
        Rig rig;
        TfrmOptions &dialog = rig.open();
        rig.type("edtMin", minutes);
        rig.trigger("btnOK");
        QCOMPARE(rig.prompts.texts(Kind::Error), QStringList({"Broj minuta mora biti od 0 do 35791!"}));
        QVERIFY(rig.stored().isEmpty());
        QCOMPARE(dialog.result(), 0);
    }

    // Prekid, the close box, Enter and Esc: nothing is written, and only
    // Prekid and the close box end the dialog.
    void onlyTheCommandsEndIt()
    {
        Rig rig;
        TfrmOptions &dialog = rig.open();
        rig.type("edtMin", "7");
        // Shown and exposed so the key clicks are delivered the way they are for an operator.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A QDialog normally closes on Esc and accepts on Enter; the checks here require that
        // neither happens in this dialog.
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            QTest::keyClick(rig.part<QLineEdit>("edtMin"), key);
        QVERIFY(dialog.isVisible());

        rig.trigger("btnPrekid");
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        // Resets the Rejected left by Prekid, so the check after close() proves the close box
        // itself rejects.
        dialog.setResult(0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.close();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(rig.stored().isEmpty());
        QVERIFY(rig.prompts.shown().isEmpty());
    }

    // Tab from the last field reaches OK, then Prekid, which look like
    // buttons; Space on Prekid ends the dialog as a click does.
    void tabReachesTheCommands()
    {
        Rig rig;
        TfrmOptions &dialog = rig.open();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The window must be active for focus and Tab to move between its widgets.
        dialog.activateWindow();
        const auto *bar = rig.part<QToolBar>("barDugmici");
        auto *ok = qobject_cast<QToolButton *>(bar->widgetForAction(rig.part<QAction>("btnOK")));
        auto *prekid =
            qobject_cast<QToolButton *>(bar->widgetForAction(rig.part<QAction>("btnPrekid")));
        // Tool buttons without auto-raise keep a button frame, so the commands look like buttons.
        QVERIFY(!ok->autoRaise() && !prekid->autoRaise());

        rig.part<QLineEdit>("fnLogovi")->setFocus();
        // Waits until focus settles, because the window activation before it need not be complete
        // yet.
        QTRY_COMPARE(QApplication::focusWidget(), rig.part<QLineEdit>("fnLogovi"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), ok);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), prekid);
        QTest::keyClick(prekid, Qt::Key_Space);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(rig.stored().isEmpty());
    }

    // Each row gives the tester's answer, the typed path, the path the tester should receive, and
    // the single box and text expected.
    void databaseTest_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("tested");
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::newRow("opens") << int(Rig::Answer::Opens) << "/data/zv.fdb" << "/data/zv.fdb"
                               << int(Kind::Information) << "Putanja do baze je OK!";
        // The failure text names the path and gives the server's reason, with its line feed turned
        // into a blank.
        QTest::newRow("fails") << int(Rig::Answer::Fails) << "/nowhere/zv.fdb" << "/nowhere/zv.fdb"
                               << int(Kind::Error)
                               << "Greska u otvaranju baze: /nowhere/zv.fdb!\n"
                                  "Razlog: I/O error during \"open\" operation No such file";
        // The tester receives a UNC path as typed, not the server:path form that OK stores.
        QTest::newRow("network path as typed")
            << int(Rig::Answer::Fails) << "\\\\host\\c\\zv.gdb" << "\\\\host\\c\\zv.gdb"
            << int(Kind::Error)
            << "Greska u otvaranju baze: \\\\host\\c\\zv.gdb!\n"
               "Razlog: I/O error during \"open\" operation No such file";
        QTest::newRow("quotes taken off") << int(Rig::Answer::Opens) << "\"/moje baze/zv.fdb\""
                                          << "/moje baze/zv.fdb" << int(Kind::Information)
                                          << "Putanja do baze je OK!";
        // A busy connection gives a warning using the shared operator text, not an error.
        QTest::newRow("connection in use") << int(Rig::Answer::Busy) << "/data/zv.fdb"
                                           << "/data/zv.fdb" << int(Kind::Warning) << operatorText(Text::RunInProgress);
    }

    void databaseTest()
    {
        QFETCH(int, answer);
        QFETCH(QString, typed);
        QFETCH(QString, tested);
        QFETCH(int, box);
        QFETCH(QString, text);
        Rig rig;
        rig.testAnswer = Rig::Answer(answer);
        rig.open();
        rig.type("fnBaza", typed);
        // Clicks the tool button itself, not an action.
        rig.part<QToolButton>("sbTest")->click();
        QCOMPARE(rig.testedPaths, QStringList({tested}));
        // Exactly one prompt, with the two trailing fields of the record left empty.
        QCOMPARE(rig.prompts.shown(), QList<FakePrompts::Shown>({{Kind(box), text, {}, {}}}));
        // The test writes nothing.
        QVERIFY(rig.stored().isEmpty());
    }

    void browseButtons()
    {
        Rig rig;
        rig.open();
        // Each answer is used by the next file choice; std::nullopt at 393 stands for the operator
        // cancelling.
        rig.prompts.answerOpenFile(QStringLiteral("/data/moje baze/zv.fdb"));
        rig.trigger("actBrowseBaza");
        rig.prompts.answerOpenFile(std::nullopt);
        rig.trigger("actBrowseBaza");
        rig.prompts.answerOpenFile(QStringLiteral("/var/zv"));
        rig.trigger("actBrowseLogovi");

        const QList<Prompts::FileChoice> &choices = rig.prompts.fileChoices();
        QCOMPARE(choices.size(), 3);
        QCOMPARE(choices[0].title, QStringLiteral("Izaberite bazu za logovanje"));
        QCOMPARE(choices[0].filters.first(), QStringLiteral("database files (*.gdb *.fdb)"));
        QCOMPARE(choices[0].defaultSuffix, QStringLiteral("gdb"));
        // The database choice picks a file, while the log folder choice at 406 picks a folder.
        QVERIFY(!choices[0].pickFolder);
        // The second starts where the first choice lies.
        QCOMPARE(choices[1].folder, QStringLiteral("/data/moje baze"));
        QVERIFY(choices[2].pickFolder);
        // The cancelled second choice left the first pick in place, and the blank in the path
        // makes it show in quotes.
        QCOMPARE(rig.text("fnBaza"), QStringLiteral("\"/data/moje baze/zv.fdb\""));
        QCOMPARE(rig.text("fnLogovi"), QStringLiteral("/var/zv"));

        rig.trigger("btnOK");
        // The paths are stored without the quotes the field shows.
        QVERIFY(rig.stored().contains("database_name=/data/moje baze/zv.fdb"));
        QVERIFY(rig.stored().contains("LogFolder=/var/zv"));
    }

    // Beside the port number, the device it opens; OK keeps the device
    // the operator typed for the chosen number.
    void deviceOfThePort()
    {
#ifdef Q_OS_WIN
        QSKIP("COM<n> is the device itself on Windows");
#endif
        Rig rig;
        // Only port 3 gets a stored device; other ports show their system name.
        setSerialDevice(rig.registry, 3, QStringLiteral("/dev/ttyUSB0"));
        rig.open();
        QLineEdit *device = rig.part<QLineEdit>("edtUredjaj");
        QSpinBox *port = rig.part<QSpinBox>("edtPort");
        // The default port 2 shows /dev/ttyS1, and port 1 shows /dev/ttyS0.
        QCOMPARE(device->text(), QStringLiteral("/dev/ttyS1"));
        port->setValue(3);
        QCOMPARE(device->text(), QStringLiteral("/dev/ttyUSB0"));
        // A device typed for a port is remembered while the dialog is open: going back to 3 shows
        // it again, not the stored /dev/ttyUSB0.
        device->setText(QStringLiteral("/dev/ttyACM0"));
        port->setValue(1);
        QCOMPARE(device->text(), QStringLiteral("/dev/ttyS0"));
        port->setValue(3);
        QCOMPARE(device->text(), QStringLiteral("/dev/ttyACM0"));

        rig.trigger("btnOK");
        QCOMPARE(serialDevice(rig.registry, 3), QStringLiteral("/dev/ttyACM0"));
        QVERIFY(rig.stored().contains("COMPort=3"));
        // Ports not chosen keep their devices, left as they were.
        QVERIFY(!rig.registry.value(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                                    QStringLiteral("COM1")));
    }

    // A terminal behind a serial device server: its address is stored as
    // the port's device; one that cannot be an address is refused before
    // anything is written, and the dialog stays open.
    void deviceServer_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("address and port") << "tcp://10.0.0.7:4001" << true;
        QTest::newRow("host name, blanks around") << "  tcp://ser-1.site:4001 " << true;
        QTest::newRow("no port") << "tcp://10.0.0.7" << false;
        QTest::newRow("port out of range") << "tcp://10.0.0.7:70000" << false;
        QTest::newRow("path after the port") << "tcp://10.0.0.7:4001/x" << false;
    }

    void deviceServer()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        Rig rig;
        TfrmOptions &dialog = rig.open();
        rig.part<QSpinBox>("edtPort")->setValue(3);
        rig.type("edtUredjaj", typed);
        rig.trigger("btnOK");
        if (accepted) {
            QVERIFY2(rig.prompts.shown().isEmpty(),
                     qPrintable(rig.prompts.texts(Kind::Error).join('\n')));
            // The stored address is the trimmed text.
            QCOMPARE(serialDevice(rig.registry, 3), typed.trimmed());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            return;
        }
        QCOMPARE(rig.prompts.texts(Kind::Error),
                 QStringList({"Uredjaj " + typed + " nije oblika tcp://HOST:PORT!"}));
        QVERIFY(rig.stored().isEmpty());
        // COM3 under Ports stays unwritten, as nothing else was written either.
        QVERIFY(!rig.registry.value(RegRoot::CurrentUser, kProductKey + QStringLiteral("\\Ports"),
                                    QStringLiteral("COM3")));
        QCOMPARE(dialog.result(), 0);
    }

    // Emptying the device field writes the port's system name in place of the stored device,
    // rather than leaving it or storing an empty text.
    void emptiedDeviceGivesThePortItsSystemName()
    {
#ifdef Q_OS_WIN
        QSKIP("COM<n> is the device itself on Windows");
#endif
        Rig rig;
        setSerialDevice(rig.registry, 2, QStringLiteral("/dev/ttyUSB0"));
        rig.open();
        rig.type("edtUredjaj", "");
        rig.trigger("btnOK");
        QCOMPARE(serialDevice(rig.registry, 2), QStringLiteral("/dev/ttyS1"));
    }
};

// Provides main() and creates the application object that the widgets need.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
