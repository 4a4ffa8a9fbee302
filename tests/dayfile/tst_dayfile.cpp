/*
 * Checks how day files are named, how their bytes are split into lines, how they are read back in
 * pieces, how saves append to them, and what a failed or refused save leaves behind. Line breaks
 * may be CR, LF or CR LF, and a NUL ends the readable text, with every byte from the NUL on
 * counted as ignored. The executable also serves as its own child process: main() checks for
 * --hold-save or --append-many before it runs any test. The lock tests start two copies of it, one
 * that keeps a save holding the lock and others that append concurrently.
 */
#include "core/error.h"
#include "dayfile/day_reader.h"
#include "dayfile/dayfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QDate march5(2024, 3, 5);
// The name saveDayFile is expected to give march5, in the same form as the nameHasNoLeadingZeros
// rows.
const QString march5Name = QStringLiteral("2024_3_5.txt");

// The test program run with this argument and a folder is a save that
// holds the day file's lock once its line is on the disk, until killed.
constexpr char holdSaveArg[] = "--hold-save";
// ... with a folder, a tag and a count: that many saves of one line each.
constexpr char appendManyArg[] = "--append-many";
// How long the holding child sleeps with the lock held; it is also the wait for the appending
// children to finish.
constexpr auto childHoldBound = 60s;
// How long the parent waits for a child's first output and for a killed child to end.
constexpr auto childStartBound = 30s;

// Permission bits bind everybody but root, so the rows that rely on them
// only mean something for an ordinary user.
bool runsAsRoot()
{
    return ::geteuid() == 0;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// Any failure to write aborts the whole test program through qFatal, because a row set up only
// halfway would prove nothing.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The text an open failure must start with: the absolute path in native separators and quotes,
// followed by a full stop and a space, with the reason after that.
QString cannotOpenLead(const QString &path)
{
    return QStringLiteral("Cannot open file \"%1\". ")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

// Gives a folder or file back its permissions so the temporary folder can
// be removed.
class PermissionsBack
{
public:
    // Takes the permissions the path has at construction and puts them back in the destructor.
    explicit PermissionsBack(QString path)
        : m_path(std::move(path)), m_permissions(QFile::permissions(m_path)) {}
    ~PermissionsBack() { QFile::setPermissions(m_path, m_permissions); }

private:
    QString m_path;
    QFileDevice::Permissions m_permissions;
};

// readOnly is used for the day file, writeOnly for a file nobody else may read, and readExec for a
// folder that can be listed and entered but not written.
constexpr auto readOnly = QFile::ReadOwner;
constexpr auto writeOnly = QFile::WriteOwner;
constexpr auto readExec = QFile::ReadOwner | QFile::ExeOwner;

enum class Unreadable { Missing, NoReadRight, FolderInItsPlace };
enum class WriteFault { FolderMissing, FileForFolder, ReadOnlyFile, WriteProtectedFolder };

// Makes `path` something that exists (or not) and cannot be read.
void makeUnreadable(const QString &path, Unreadable kind)
{
    switch (kind) {
    case Unreadable::Missing:
        break;
    case Unreadable::NoReadRight:
        // The file gets content first, then loses every right except the owner's write right.
        writeBytes(path, "kept\r\n");
        QFile::setPermissions(path, writeOnly);
        break;
    case Unreadable::FolderInItsPlace:
        // A folder with the day file's name stands where the file should be.
        QDir().mkpath(path);
        break;
    }
}

int holdSave(const QString &folder)
{
    AppendHooks hooks;
    // Runs after the save's line has been synced to disk: prints "written" for the parent and then
    // sleeps while still holding the lock.
    hooks.afterSync = [] {
        std::fputs("written\n", stdout);
        std::fflush(stdout);
        std::this_thread::sleep_for(childHoldBound);
    };
    saveDayFile(folder, march5, {QStringLiteral("held")}, hooks);
    // A parent that kills the child sees a crash exit; status 1 would show the sleep ran out
    // instead.
    return 1;   // only reached when nobody killed the save
}

int appendMany(const QString &folder, const QString &tag, int count)
{
    for (int i = 0; i < count; ++i) {
        // Each line is a save of its own, so every iteration takes the lock again; the child stops
        // with status 1 at the first save that fails.
        if (!saveDayFile(folder, march5, {tag + QString::number(i)}).saved)
            return 1;
    }
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(Unreadable)
Q_DECLARE_METATYPE(WriteFault)

class TstDayFile : public QObject
{
    Q_OBJECT

private slots:
    void nameHasNoLeadingZeros_data();
    void nameHasNoLeadingZeros();
    void split_data();
    void split();
    void readsInPieces_data();
    void readsInPieces();
    void saveAppendsToOldLines_data();
    void saveAppendsToOldLines();
    void twoSavesGiveTheLinesTwice();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void unreadableFileRaises_data();
    void unreadableFileRaises();
    void lockHolderIsWaitedForUntilItDies();
    void concurrentSavesKeepEveryLine();
    void folderSettingMovesFiles_data();
    void folderSettingMovesFiles();
};

void TstDayFile::nameHasNoLeadingZeros_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("name");
    QTest::newRow("one-digit month and day") << march5 << "2024_3_5.txt";
    QTest::newRow("two-digit month and day") << QDate(2024, 11, 23) << "2024_11_23.txt";
    QTest::newRow("two-digit month, one-digit day") << QDate(2024, 10, 1) << "2024_10_1.txt";
    QTest::newRow("one-digit month, two-digit day") << QDate(2025, 1, 31) << "2025_1_31.txt";
}

void TstDayFile::nameHasNoLeadingZeros()
{
    QFETCH(QDate, day);
    QFETCH(QString, name);
    QCOMPARE(dayFileName(day), name);
}

void TstDayFile::split_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("ignored");
    QTest::newRow("empty") << QByteArray() << QStringList() << 0;
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"} << 0;
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"} << 0;
    QTest::newRow("CR") << QByteArray("a\rb\r") << QStringList{"a", "b"} << 0;
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList{"a", "b"} << 0;
    // A lone break gives one empty line, while no bytes at all give no lines.
    QTest::newRow("only a break") << QByteArray("\r\n") << QStringList{""} << 0;
    QTest::newRow("empty line, LF") << QByteArray("a\n\nb") << QStringList{"a", "", "b"} << 0;
    // Only a CR followed directly by an LF makes a single break; CR CR and LF CR each count as two
    // breaks.
    QTest::newRow("CR CR is two breaks") << QByteArray("a\r\rb") << QStringList{"a", "", "b"} << 0;
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringList{"a", "", "b"} << 0;
    QTest::newRow("mixed breaks") << QByteArray("a\r\nb\nc\rd") << QStringList{"a", "b", "c", "d"}
                                  << 0;
    // 11 bytes with the NUL at index 4: "b" is kept as a line without a break, and the 11 − 4 = 7
    // bytes from the NUL on are ignored.
    QTest::newRow("NUL ends the text") << QByteArray("a\r\nb\0c\r\nd\r\n", 11)
                                       << QStringList{"a", "b"} << 7;
    QTest::newRow("NUL first") << QByteArray("\0a\r\n", 4) << QStringList() << 4;
    QTest::newRow("NUL last") << QByteArray("a\r\n\0", 4) << QStringList{"a"} << 1;
    // The NUL at index 2 comes before the LF, so the CR alone ends "a", and 5 − 2 = 3 bytes are
    // ignored.
    QTest::newRow("NUL between CR and LF") << QByteArray("a\r\0\nb", 5) << QStringList{"a"} << 3;
    // Each byte becomes the character with the same code, so 0xe8 turns into U+00E8.
    QTest::newRow("bytes above ASCII") << QByteArray("\xe8\x9a\r\n")
                                       << QStringList{QString(QChar(0xe8)) + QChar(0x9a)} << 0;
}

void TstDayFile::split()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(int, ignored);
    // The whole-buffer split is the reference that every piecewise split below must match.
    const DayText text = splitDayText(bytes);
    QCOMPARE(text.lines, lines);
    QCOMPARE(text.ignoredBytes, ignored);

    // Read in pieces, the text splits the same wherever a piece ends: in
    // the middle of a CR LF pair, right before a NUL, one byte at a time.
    for (qsizetype cut = 0; cut <= bytes.size(); ++cut) {
        // Each cut uses a fresh splitter, so a CR or NUL state held back from the first feed has
        // to carry over into the second feed within that splitter.
        DayLineSplitter splitter;
        QStringList pieces;
        splitter.feed(bytes.constData(), cut, pieces);
        splitter.feed(bytes.constData() + cut, bytes.size() - cut, pieces);
        splitter.finish(pieces);
        QCOMPARE(pieces, lines);
        QCOMPARE(splitter.ignoredBytes(), ignored);
    }
    // One byte per feed is the worst case, with every CR LF pair split across two feeds.
    DayLineSplitter bytewise;
    QStringList pieces;
    for (const char byte : bytes)
        bytewise.feed(&byte, 1, pieces);
    bytewise.finish(pieces);
    QCOMPARE(pieces, lines);
    QCOMPARE(bytewise.ignoredBytes(), ignored);
}

// A file larger than one read, its CR LF pair split between two reads,
// comes out in pieces of the asked size, in order, and ends at a NUL with
// the bytes after it counted.
void TstDayFile::readsInPieces_data()
{
    QTest::addColumn<bool>("withNul");
    QTest::newRow("whole file") << false;
    QTest::newRow("NUL near the end") << true;
}

void TstDayFile::readsInPieces()
{
    QFETCH(bool, withNul);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.txt"));
    QByteArray bytes;
    // About 700 KiB of lines ending in CR LF, so the file takes more than one 256 KiB read.
    for (int i = 0; bytes.size() < 700 * 1024; ++i)
        bytes += "05.03.2024 08:00:00 - UserID: " + QByteArray::number(i) + " / Normal - OK\r\n";
    // A CR as the last byte of the first read, its LF the first of the next.
    const qsizetype cr = 256 * 1024 - 1;
    // The inserted "x" puts a byte that is not a break right before the CR; otherwise an earlier
    // CR there could turn the pair into two breaks. The expected lines come from splitDayText on
    // these same bytes, so any line the two overwrites create counts on both sides.
    bytes.insert(cr - 1, "x");
    bytes[cr] = '\r';
    bytes[cr + 1] = '\n';
    // The NUL sits at size − 100, so it and the 99 bytes after it are 100 ignored bytes, which is
    // the count checked below.
    if (withNul)
        bytes[bytes.size() - 100] = '\0';
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const DayText whole = splitDayText(bytes);

    DayFileReader reader(path);
    QStringList lines;
    while (!reader.atEnd()) {
        // Every piece but the last must hold exactly 1000 lines.
        const QStringList piece = reader.next(1000);
        QVERIFY(piece.size() <= 1000);
        if (!reader.atEnd())
            QCOMPARE(piece.size(), 1000);
        lines += piece;
    }
    QCOMPARE(lines, whole.lines);
    QCOMPARE(reader.ignoredBytes(), withNul ? 100 : 0);
    // Opening a file that is missing throws from the constructor itself.
    QVERIFY_THROWS_EXCEPTION(ZvError, DayFileReader(dir.filePath(QStringLiteral("missing.txt"))));
}

void TstDayFile::saveAppendsToOldLines_data()
{
    // A null array means that no file is written before the save, while an empty "" row writes an
    // empty file first.
    QTest::addColumn<QByteArray>("old");   // null: no day file yet
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("no file, empty pane") << QByteArray() << QStringList() << QByteArray("");
    QTest::newRow("no file") << QByteArray() << QStringList{"a", "b"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("empty file, empty pane") << QByteArray("") << QStringList() << QByteArray("");
    QTest::newRow("CRLF file") << QByteArray("a\r\nb\r\n") << QStringList{"c"}
                               << QByteArray("a\r\nb\r\nc\r\n");
    // The old bytes stay as they are, whatever their line breaks.
    QTest::newRow("LF file") << QByteArray("a\nb\n") << QStringList{"c"}
                             << QByteArray("a\nb\nc\r\n");
    QTest::newRow("CR file") << QByteArray("a\rb\r") << QStringList{"c"}
                             << QByteArray("a\rb\rc\r\n");
    // A file whose last line has no break first gets CR LF, so the pane's first line starts on a
    // line of its own.
    QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList{"c"}
                                    << QByteArray("a\r\nb\r\nc\r\n");
    // With nothing to add, no break is added either, and the file stays as it was.
    QTest::newRow("no final break, nothing to add") << QByteArray("a\r\nb") << QStringList()
                                                    << QByteArray("a\r\nb");
    // A NUL hides the lines after it from a reader; the save keeps them.
    QTest::newRow("NUL keeps the rest") << QByteArray("a\r\nb\0junk\r\n", 11) << QStringList{"c"}
                                        << QByteArray("a\r\nb\0junk\r\nc\r\n", 14);
    // The NUL is the last byte and has no break after it, so CR LF is added before "c": 4 + 2 + 3
    // = 9 bytes.
    QTest::newRow("NUL last") << QByteArray("a\r\n\0", 4) << QStringList{"c"}
                              << QByteArray("a\r\n\0\r\nc\r\n", 9);
    QTest::newRow("bytes above ASCII kept") << QByteArray("\xe8\x9a\x8a\xff\r\n") << QStringList{"c"}
                                            << QByteArray("\xe8\x9a\x8a\xff\r\nc\r\n");
    QTest::newRow("empty pane line") << QByteArray("a\r\n") << QStringList{""}
                                     << QByteArray("a\r\n\r\n");
}

void TstDayFile::saveAppendsToOldLines()
{
    QFETCH(QByteArray, old);
    QFETCH(QStringList, pane);
    QFETCH(QByteArray, saved);

    QTemporaryDir dir;
    const QString path = dir.filePath(march5Name);
    if (!old.isNull())
        writeBytes(path, old);

    qint64 firstLineAt = -1;
    AppendHooks hooks;
    hooks.beforeWrite = [&](const QString &, qint64 offset) { firstLineAt = offset; };
    const SaveResult result = saveDayFile(dir.path(), march5, pane, hooks);

    QVERIFY(result.saved);
    QCOMPARE(result.name, march5Name);
    QCOMPARE(result.statusLine, "Log zapamcen u fajl: 2024_3_5.txt");
    QCOMPARE(readBytes(path), saved);
    // The hook is told where the pane's first line starts, as a journal
    // needs it to find the lines again after a crash.
    QCOMPARE(firstLineAt, saved.size() - dayTextSize(pane));
    // The filter includes hidden files, so a leftover hidden or temporary .txt file would also
    // show up here.
    QCOMPARE(QDir(dir.path()).entryList({"*.txt"}, QDir::Files | QDir::Hidden), QStringList{march5Name});
}

void TstDayFile::twoSavesGiveTheLinesTwice()
{
    QTemporaryDir dir;
    const QStringList pane{"05.03.2024 08:00:00 - UserID: 17", "05.03.2024 16:30:00 - UserID: 17"};

    QVERIFY(saveDayFile(dir.path(), march5, pane).saved);
    QVERIFY(saveDayFile(dir.path(), march5, pane).saved);

    // The second save appends the same lines again; it does not replace them.
    QCOMPARE(readDayFile(dir.filePath(march5Name)), pane + pane);
}

void TstDayFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<WriteFault>("fault");
    QTest::newRow("folder missing") << WriteFault::FolderMissing;
    QTest::newRow("a file where the folder should be") << WriteFault::FileForFolder;
    QTest::newRow("read-only day file") << WriteFault::ReadOnlyFile;
    QTest::newRow("write-protected folder") << WriteFault::WriteProtectedFolder;
}

void TstDayFile::failedWriteKeepsOldFile()
{
    QFETCH(WriteFault, fault);
    const QByteArray old("a\r\nb\r\n");

    QTemporaryDir dir;
    QString folder = dir.path();
    // Emplaced before the permissions change. Because it is declared after dir, it is destroyed
    // first, so the rights are back before QTemporaryDir removes the folder.
    std::optional<PermissionsBack> restore;
    switch (fault) {
    case WriteFault::FolderMissing:
        folder = dir.filePath("missing");
        break;
    case WriteFault::FileForFolder:
        folder = dir.filePath("logs");
        // A plain file named logs stands where the folder should be; after the failed save it must
        // still hold its bytes.
        writeBytes(folder, old);
        break;
    case WriteFault::ReadOnlyFile:
        writeBytes(dir.filePath(march5Name), old);
        restore.emplace(dir.filePath(march5Name));
        QFile::setPermissions(dir.filePath(march5Name), readOnly);
        break;
    case WriteFault::WriteProtectedFolder:
        // Root writes into any folder regardless of its permission bits, so this row would prove
        // nothing when run as root.
        if (runsAsRoot())
            QSKIP("root writes into any folder");
        folder = dir.filePath("logs");
        QDir().mkpath(folder);
        writeBytes(QDir(folder).filePath(march5Name), old);
        restore.emplace(folder);
        // r-x on the folder: the existing file can be listed and opened, but no entry can be
        // created, removed or renamed in the folder.
        QFile::setPermissions(folder, readExec);
        break;
    }

    const SaveResult result = saveDayFile(folder, march5, {"c"});

    QVERIFY(!result.saved);
    QCOMPARE(result.name, march5Name);
    // With the reason the file was not saved.
    QVERIFY2(result.statusLine.startsWith("Log NIJE zapamcen u fajl: 2024_3_5.txt (")
                 && result.statusLine.endsWith(u')')
                 && result.statusLine.size() > 42,
             qPrintable(result.statusLine));
    const QString path = QDir(folder).filePath(march5Name);
    // When the folder is missing there is no file to check; where a day file exists, its old bytes
    // must be unchanged.
    if (QFileInfo(path).isFile())
        QCOMPARE(readBytes(path), old);
    if (fault == WriteFault::FileForFolder)
        QCOMPARE(readBytes(folder), old);
}

// Reading a file that cannot be read raises the system's text; a save that
// meets one raises the same and writes nothing.
void TstDayFile::unreadableFileRaises_data()
{
    QTest::addColumn<Unreadable>("kind");
    QTest::addColumn<bool>("viaSave");
    QTest::newRow("read missing") << Unreadable::Missing << false;
    QTest::newRow("read without read right") << Unreadable::NoReadRight << false;
    QTest::newRow("read a folder in its place") << Unreadable::FolderInItsPlace << false;
    QTest::newRow("save without read right") << Unreadable::NoReadRight << true;
    QTest::newRow("save over a folder in its place") << Unreadable::FolderInItsPlace << true;
}

void TstDayFile::unreadableFileRaises()
{
    QFETCH(Unreadable, kind);
    QFETCH(bool, viaSave);
    if (kind == Unreadable::NoReadRight && runsAsRoot())
        QSKIP("root reads any file");

    QTemporaryDir dir;
    const QString path = dir.filePath(march5Name);
    makeUnreadable(path, kind);
    PermissionsBack restore(path);
    // Lists every entry, hidden ones included, in name order, so the comparison below would notice
    // a new, removed or resized entry.
    const auto entries = [&] {
        return QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QFileInfoList before = entries();

    try {
        if (viaSave)
            saveDayFile(dir.path(), march5, {"c"});
        else
            readDayFile(path);
        QFAIL("no error");
    } catch (const ZvError &e) {
        // The error text has to start with the lead for this exact path and must also give a
        // reason after it.
        QVERIFY2(e.text().startsWith(cannotOpenLead(path)), qPrintable(e.text()));
        QVERIFY2(e.text().size() > cannotOpenLead(path).size(), "no reason given");
    }

    const QFileInfoList after = entries();
    QCOMPARE(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        QCOMPARE(after[i].fileName(), before[i].fileName());
        QCOMPARE(after[i].isDir(), before[i].isDir());
        QCOMPARE(after[i].size(), before[i].size());
    }
}

// Another process that holds the day file's lock is waited for within the
// bound; one that died holding it blocks nobody, and what it wrote stays.
void TstDayFile::lockHolderIsWaitedForUntilItDies()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(march5Name);
    const QByteArray old("05.03.2024 08:00:00 - UserID: 17\r\nsecond");
    writeBytes(path, old);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {holdSaveArg, dir.path()});
    // The child prints "written" only after its line is synced, and it then keeps the lock while
    // it sleeps.
    QVERIFY(child.waitForReadyRead(std::chrono::milliseconds(childStartBound).count()));
    QCOMPARE(child.readAllStandardOutput(), "written\n");

    // With only 100 ms to wait for the held lock, the save is refused.
    QVERIFY(!saveDayFile(dir.path(), march5, {"refused"}, {}, 100ms).saved);
    // The old text ends without a break, so the child's save added CR LF before "held"; the
    // refused save wrote nothing.
    QCOMPARE(readBytes(path), old + "\r\nheld\r\n");

    child.kill();
    QVERIFY(child.waitForFinished(std::chrono::milliseconds(childStartBound).count()));
    // A crash exit shows that the child ended from the kill while it still held the lock.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Once the holder has died, a save with the default wait goes through and appends after the
    // held line.
    QVERIFY(saveDayFile(dir.path(), march5, {"after"}).saved);
    QCOMPARE(readBytes(path), old + "\r\nheld\r\nafter\r\n");
}

// Two collectors saving into one folder at the same time both keep every
// line, each in its own order.
void TstDayFile::concurrentSavesKeepEveryLine()
{
    constexpr int perProcess = 100;
    QTemporaryDir dir;
    QProcess first;
    QProcess second;
    first.start(QCoreApplication::applicationFilePath(),
                {appendManyArg, dir.path(), "first ", QString::number(perProcess)});
    second.start(QCoreApplication::applicationFilePath(),
                 {appendManyArg, dir.path(), "second ", QString::number(perProcess)});
    for (QProcess *child : {&first, &second}) {
        QVERIFY(child->waitForFinished(std::chrono::milliseconds(childHoldBound).count()));
        QCOMPARE(child->exitCode(), 0);
    }

    const QStringList lines = readDayFile(dir.filePath(march5Name));
    // 200 lines in total, so no save of either process lost a line or wrote one twice.
    QCOMPARE(lines.size(), 2 * perProcess);
    for (const QString tag : {"first ", "second "}) {
        QStringList expected;
        for (int i = 0; i < perProcess; ++i)
            expected << tag + QString::number(i);
        // Each process's lines must keep their own order; how the two processes interleave is left
        // open.
        QCOMPARE(lines.filter(QRegularExpression('^' + tag)), expected);
    }
}

void TstDayFile::folderSettingMovesFiles_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("dayFolder");
    // An empty setting means the process's working directory.
    QTest::newRow("not set") << "" << QDir::currentPath();
    QTest::newRow("set") << "/srv/zv/logs" << "/srv/zv/logs";
}

void TstDayFile::folderSettingMovesFiles()
{
    QFETCH(QString, setting);
    QFETCH(QString, dayFolder);

    QCOMPARE(dayFileFolder(setting), dayFolder);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The argument counts must match exactly; any other command line runs the tests. A count that
    // toInt() cannot read becomes 0, and appendMany() then saves nothing and returns 0.
    if (argc == 3 && qstrcmp(argv[1], holdSaveArg) == 0)
        return holdSave(QString::fromLocal8Bit(argv[2]));
    if (argc == 5 && qstrcmp(argv[1], appendManyArg) == 0)
        return appendMany(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          QByteArray(argv[4]).toInt());
    TstDayFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dayfile.moc"
