// What every program and script answers on its command line: --help and
// --version without side effects or a window, status 2 for bad usage or a
// settings file that is not there, and errors apart from status lines with
// the journal's priority under systemd.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// A --help that started a build or a window instead would run far longer.
constexpr int kAnswerBound = 20000;   // milliseconds

// What one run left behind. status stays -1 when the program did not exit normally or was killed
// at the time bound, so no row that expects 0, 1 or 2 can pass on such a run.
struct Finished
{
    int status = -1;
    QString out;
    QString err;
};

// Names under scripts/, tests/ and .ci/ run from the source tree and every other name runs from
// the build folder. Both roots come from the environment. If a variable is unset, the path begins
// at '/' (for example '/zelvanor') and the program is not found.
QString program(const QString &name)
{
    if (name.startsWith(QLatin1String("scripts/")) || name.startsWith(QLatin1String("tests/"))
        || name.startsWith(QLatin1String(".ci/")))
        return qEnvironmentVariable("ZV_SOURCE_DIR") + u'/' + name;
    return qEnvironmentVariable("ZV_BIN_DIR") + u'/' + name;
}

// Runs `name` in `dir`, with HOME there too and no display, so anything it
// creates shows up in `dir`.
Finished run(const QTemporaryDir &dir, const QString &name, const QStringList &arguments,
             const QMap<QString, QString> &extra = {}, const QString &stderrFile = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Drops every variable that could give the program a display, a config folder outside dir, a
    // journal stream or settings-file paths from the test's own environment. The journal test sets
    // JOURNAL_STREAM back through extra.
    for (const char *gone : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME",
                             "JOURNAL_STREAM", "ZELVANOR_USER_REGISTRY",
                             "ZELVANOR_MACHINE_REGISTRY"})
        env.remove(QString::fromLatin1(gone));
    // HOME is dir, so anything the program writes under its home folder lands in dir and fails the
    // empty-folder checks.
    env.insert(QStringLiteral("HOME"), dir.path());
    // extra is applied after the removals, so it can set back any variable removed above.
    for (auto i = extra.cbegin(); i != extra.cend(); ++i)
        env.insert(i.key(), i.value());
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    // With a file given, stderr is appended to that file and readAllStandardError below returns
    // nothing. The journal test reads the file instead.
    if (!stderrFile.isEmpty())
        process.setStandardErrorFile(stderrFile, QIODevice::Append);
    process.start(program(name), arguments);
    Finished finished;
    // A program still running after kAnswerBound is killed and waited for, so it does not outlive
    // the test. The result keeps status -1, and err names the program.
    if (!process.waitForFinished(kAnswerBound)) {
        process.kill();
        process.waitForFinished();
        finished.err = name + QStringLiteral(" did not answer in time");
        return finished;
    }
    // A crash or signal gives -1 instead of its exit code.
    finished.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err += QString::fromUtf8(process.readAllStandardError());
    return finished;
}

// Every entry in dir, hidden ones included but not '.' and '..'. An empty list shows the run
// created nothing there, not even a dot-file.
QStringList contents(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Formats a result for a failure message: the status first, then both streams.
QString shown(const Finished &f)
{
    return QStringLiteral("status %1\n--- stdout:\n%2\n--- stderr:\n%3").arg(f.status).arg(f.out, f.err);
}

} // namespace

class TestConventions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersWithoutSideEffects_data();
    void answersWithoutSideEffects();
    void badUsage_data();
    void badUsage();
    void missingSettingsFile_data();
    void missingSettingsFile();
    void journalPriorities_data();
    void journalPriorities();
};

// Each row is a program, one option, and text its stdout must contain. A --version row expects the
// name followed by ' 0.', for example 'zelvanor-collect 0.' for any 0.x version.
void TestConventions::answersWithoutSideEffects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("answer");   // stdout starts with it or contains it

    for (const char *name : {"zelvanor", "zelvanor-collect", "zvterm-sim"})
        QTest::addRow("%s --version", name) << name << "--version" << QStringLiteral("%1 0.").arg(name);
    QTest::newRow("zelvanor --help") << "zelvanor" << "--help" << "Exit status: 0";
    QTest::newRow("zelvanor -h") << "zelvanor" << "-h" << "Exit status: 0";
    QTest::newRow("zelvanor-collect --help") << "zelvanor-collect" << "--help" << "Exit status: 0";
    // The simulator's help is recognised by its --link option instead of an exit-status line.
    QTest::newRow("zvterm-sim --help") << "zvterm-sim" << "--help" << "--link";
    for (const char *script : {"scripts/create-db.sh", "scripts/upgrade-db.sh", "scripts/run.sh",
                               "scripts/test.sh", "scripts/bench.sh", "scripts/fuzz.sh",
                               "scripts/fbserver.sh", "scripts/setup.sh", "scripts/package.sh",
                               "scripts/check-package.sh", "tests/crash_sweep.sh", "tests/units_check.sh", ".ci/run"})
        QTest::addRow("%s --help", script) << script << "--help" << "Exit status: 0";
}

void TestConventions::answersWithoutSideEffects()
{
    QFETCH(QString, name);
    QFETCH(QString, argument);
    QFETCH(QString, answer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Finished f = run(dir, name, {argument});
    // A zero status alone is not enough: the expected text must appear somewhere in stdout.
    QVERIFY2(f.status == 0 && f.out.contains(answer), qPrintable(shown(f)));
    // Help and version must write nothing to stderr.
    QVERIFY2(f.err.isEmpty(), qPrintable(shown(f)));
    // An empty dir shows the option created no files, not even under HOME, which is dir.
    QCOMPARE(contents(dir), QStringList());
}

// Each row is a program and arguments that must be refused as a usage error.
void TestConventions::badUsage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("unknown option") << "zelvanor-collect" << QStringList{"--bogus"};
    QTest::newRow("two modes") << "zelvanor-collect" << QStringList{"--listen", "--check"};
    QTest::newRow("stray argument") << "zelvanor-collect" << QStringList{"file.txt"};
    // Qt takes its own options; what it leaves is the program's to refuse.
    QTest::newRow("window's unknown option")
        << "zelvanor" << QStringList{"-platform", "offscreen", "--bogus"};
    // These rows expect --port to refuse 0, text and a device path, and to refuse being combined
    // with --set-password.
    QTest::newRow("port 0") << "zelvanor-collect" << QStringList{"--port", "0"};
    QTest::newRow("port not a number") << "zelvanor-collect" << QStringList{"--port", "x3"};
    QTest::newRow("port with a device") << "zelvanor-collect" << QStringList{"--port", "/dev/ttyS1"};
    QTest::newRow("port with --set-password")
        << "zelvanor-collect" << QStringList{"--port", "3", "--set-password"};
    QTest::newRow("simulator without its link") << "zvterm-sim" << QStringList{};
    QTest::newRow("simulator on a link and a TCP port")
        << "zvterm-sim" << QStringList{"--link", "/tmp/zvterm-never", "--tcp", "0"};
    // 65536 is one past the largest TCP port number.
    QTest::newRow("simulator's TCP port out of range") << "zvterm-sim" << QStringList{"--tcp", "65536"};
    QTest::newRow("simulator resets a pseudo-terminal")
        << "zvterm-sim" << QStringList{"--link", "/tmp/zvterm-never", "--fault", "reset"};
    QTest::newRow("simulator's unknown option") << "zvterm-sim" << QStringList{"--bogus"};
    QTest::newRow("create-db.sh without a path") << "scripts/create-db.sh" << QStringList{};
    QTest::newRow("create-db.sh with an option") << "scripts/create-db.sh" << QStringList{"-x"};
    QTest::newRow("package.sh's unknown option") << "scripts/package.sh" << QStringList{"--bogus"};
}

void TestConventions::badUsage()
{
    QFETCH(QString, name);
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const Finished f = run(dir, name, arguments);
    // Status 2 must come with a message on stderr. The empty-folder check after it shows the
    // refusal happened before anything was created.
    QVERIFY2(f.status == 2 && !f.err.isEmpty(), qPrintable(shown(f)));
    QCOMPARE(contents(dir), QStringList());
}

// Each row names the environment variable that points the program at one of its settings files.
void TestConventions::missingSettingsFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("variable");
    QTest::newRow("collector, user file") << "zelvanor-collect" << "ZELVANOR_USER_REGISTRY";
    QTest::newRow("collector, machine file") << "zelvanor-collect" << "ZELVANOR_MACHINE_REGISTRY";
    QTest::newRow("window, user file") << "zelvanor" << "ZELVANOR_USER_REGISTRY";
}

// A mistyped path would otherwise run on the defaults: COM2, day files in
// the working folder, and a settings file of its own made at that path.
void TestConventions::missingSettingsFile()
{
    QFETCH(QString, name);
    QFETCH(QString, variable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // usr.reg is never created, so the variable points at a file inside dir that does not exist.
    const QString typo = dir.filePath(QStringLiteral("usr.reg"));
    const Finished f = run(dir, name, {}, {{variable, typo}});
    // The message must name both the path and the variable, so the user can tell which setting
    // holds the wrong path.
    QVERIFY2(f.status == 2 && f.err.contains(typo) && f.err.contains(variable), qPrintable(shown(f)));
    // dir staying empty shows the program did not create a settings file at the mistyped path.
    QCOMPARE(contents(dir), QStringList());
}

void TestConventions::journalPriorities_data()
{
    QTest::addColumn<bool>("journal");
    QTest::newRow("stderr is the journal") << true;
    QTest::newRow("stderr redirected elsewhere") << false;
}

// A run that fails on its port: the status lines on stdout, the error box's
// text on stderr, prefixed only when stderr is the journal's own stream.
void TestConventions::journalPriorities()
{
    QFETCH(bool, journal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString user = dir.filePath(QStringLiteral("user.reg"));
    const QString machine = dir.filePath(QStringLiteral("machine.reg"));
    QFile settings(user);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // The user settings map COM2 to ttyNone in dir, a device that does not exist, so the run fails
    // when it opens its port.
    settings.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Ports]\n"
                   "\"COM2\"=\"" + dir.filePath(QStringLiteral("ttyNone")).toUtf8() + "\"\n");
    settings.close();
    // An empty machine settings file exists, so the refusal of a missing settings file does not
    // apply here.
    QFile(machine).open(QIODevice::WriteOnly);
    const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    // Both files exist before stat, so each has a device and inode of its own.
    QFile(errors).open(QIODevice::WriteOnly);
    QFile(other).open(QIODevice::WriteOnly);
    struct stat status = {};
    // JOURNAL_STREAM holds device:inode. Pointing it at errors, the file stderr is appended to,
    // makes stderr match the journal's stream. Pointing it at other makes stderr a stream
    // somewhere else.
    QCOMPARE(::stat(QFile::encodeName(journal ? errors : other).constData(), &status), 0);
    // Written as 'device:inode', for example '2049:131074'.
    const QString stream = QStringLiteral("%1:%2").arg(status.st_dev).arg(status.st_ino);

    const Finished f = run(dir, QStringLiteral("zelvanor-collect"), {},
                           {{QStringLiteral("ZELVANOR_USER_REGISTRY"), user},
                            {QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), machine},
                            {QStringLiteral("JOURNAL_STREAM"), stream}},
                           errors);
    QFile written(errors);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList errorLines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Status 1, not 2: the arguments and settings are accepted, and the failure comes at run time.
    QVERIFY2(f.status == 1 && !errorLines.isEmpty(), qPrintable(shown(f)));
    for (const QString &line : errorLines)
        QVERIFY2(line.startsWith(QLatin1String("<3>")) == journal, qPrintable(line));
    const QStringList statusLines = f.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!statusLines.isEmpty(), qPrintable(shown(f)));
    // Status lines on stdout carry no priority prefix in either case.
    for (const QString &line : statusLines)
        QVERIFY2(!line.startsWith(u'<'), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestConventions)
#include "tst_conventions.moc"
