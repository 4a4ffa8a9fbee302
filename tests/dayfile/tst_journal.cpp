#include "core/error.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "dayfile/journals.h"
#include "support/error_of.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString dayName = QStringLiteral("2024_3_5.txt");
const QDate day(2024, 3, 5);

// Record lines, and their bytes for the entries of the tables.
const QString a = QStringLiteral("05.03.2024 08:00:00 - UserID: 1 / Normal - OK");
const QString b = QStringLiteral("05.03.2024 08:01:00 - UserID: 2 / Normal - OK [F1]");
const QString c = QStringLiteral("05.03.2024 16:00:00 - UserID: 1 / Normal - OK [F3]");
const QString marker = QStringLiteral("05.03.2024 16:05:00: Nema vise podataka...");
const QByteArray A = a.toLatin1();
const QByteArray B = b.toLatin1();
const QByteArray C = c.toLatin1();

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList recovered(const QString &path)
{
    Journal journal(path);
    journal.recover();
    return journal.lines();
}

} // namespace

class TstJournal : public QObject
{
    Q_OBJECT

private slots:
    void recoversWhereTheCrashHit_data();
    void recoversWhereTheCrashHit();
    void keepsStateAcrossInstances();
    void unwritableFolderIsNamed();
    void oneHolderPerPort();
    void keepsRoomAheadOfTheNextEntry();
    void setsAsideWhatIsNoLine_data();
    void setsAsideWhatIsNoLine();
    void takesOverJournalsLeftBehind_data();
    void takesOverJournalsLeftBehind();
    void leavesAHeldJournalAlone();
};

// What a journal left by a crash gives back, and which of its lines count
// as already in the day file, found there when the append was cut short.
void TstJournal::recoversWhereTheCrashHit_data()
{
    QTest::addColumn<QByteArray>("journal");   // null: no journal file
    QTest::addColumn<QByteArray>("dayFile");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("saved");

    const QByteArray appendAt0 = "A" + dayName.toLatin1() + "\t0\n";
    const QByteArray room(kJournalReserve, '\0');
    const QByteArray ab = "R" + A + "\nR" + B + "\n";
    const QByteArray abFile = A + "\r\n" + B + "\r\n";
    QTest::newRow("no journal") << QByteArray() << QByteArray() << QStringList() << 0;
    QTest::newRow("empty journal") << QByteArray("") << QByteArray() << QStringList() << 0;
    QTest::newRow("nothing but room") << room << QByteArray() << QStringList() << 0;
    QTest::newRow("received, not saved") << ab << QByteArray() << QStringList{a, b} << 0;
    QTest::newRow("received, then room") << ab + room << QByteArray() << QStringList{a, b} << 0;
    QTest::newRow("entry cut short") << "R" + A + "\nR" + B.left(10) << QByteArray()
                                     << QStringList{a} << 0;
    QTest::newRow("entry cut short in the room") << "R" + A + "\nR" + B.left(10) + room
                                                 << QByteArray() << QStringList{a} << 0;
    QTest::newRow("append completed") << ab + appendAt0 + "D\n" << abFile << QStringList{a, b}
                                      << 2;
    QTest::newRow("append cut before its first byte") << ab + appendAt0 << QByteArray()
                                                       << QStringList{a, b} << 0;
    QTest::newRow("append cut in the second line") << ab + appendAt0 << A + "\r\n" + B.left(5)
                                                   << QStringList{a, b} << 1;
    QTest::newRow("append whole, not marked") << ab + appendAt0 << abFile << QStringList{a, b} << 2;
    QTest::newRow("append after older lines")
        << "S" + A + "\nR" + B + "\nR" + C + "\nA" + dayName.toLatin1() + "\t"
               + QByteArray::number(5 + A.size() + 2) + "\n"
        << "old\r\n" + A + "\r\n" + B + "\r\n" + C << QStringList{a, b, c} << 2;
    QTest::newRow("another collector appended after a cut")
        << ab + appendAt0 << abFile + "other\r\n" << QStringList{a, b} << 2;
    QTest::newRow("failed append, then more lines") << "R" + A + "\n" + appendAt0 + "R" + B + "\n"
                                                    << QByteArray() << QStringList{a, b} << 0;
    QTest::newRow("settled form") << "S" + A + "\r\nR" + B + "\r\n" << QByteArray()
                                  << QStringList{a, b} << 1;
    QTest::newRow("end marker") << "R" + A + "\nR" + marker.toLatin1() + "\n" << QByteArray()
                                << QStringList{a, marker} << 0;
}

void TstJournal::recoversWhereTheCrashHit()
{
    QFETCH(QByteArray, journal);
    QFETCH(QByteArray, dayFile);
    QFETCH(QStringList, lines);
    QFETCH(int, saved);

    QTemporaryDir dir;
    const QString path = journalPath(dir.path(), QStringLiteral("COM2"));
    if (!journal.isNull())
        writeBytes(path, journal);
    if (!dayFile.isEmpty())
        writeBytes(dir.filePath(dayName), dayFile);

    {
        Journal first(path);
        first.recover();
        QCOMPARE(first.lines(), lines);
        QCOMPARE(first.savedCount(), saved);
    }

    // The settled form reads back the same, whatever the day file holds by then.
    QFile::remove(dir.filePath(dayName));
    Journal again(path);
    again.recover();
    QCOMPARE(again.lines(), lines);
    QCOMPARE(again.savedCount(), saved);
}

void TstJournal::keepsStateAcrossInstances()
{
    QTemporaryDir dir;
    const QString path = journalPath(dir.path(), QStringLiteral("COM3"));
    QCOMPARE(QFileInfo(path).fileName(), "zelvanor-COM3.journal");
    const QString dayPath = dir.filePath(dayName);

    {
        Journal journal(path);
        QCOMPARE(journal.port(), "COM3");
        journal.recover();
        journal.open();
        journal.add(a);
        journal.add(b);
        journal.appending(dayPath, 0);
        writeBytes(dayPath, (a + "\r\n" + b + "\r\n").toLatin1());
        journal.appended();
        journal.add(c);
    }
    {
        Journal after(path);
        after.recover();
        QCOMPARE(after.lines(), (QStringList{a, b, c}));
        QCOMPARE(after.savedCount(), 2);
        after.clear();
    }
    QCOMPARE(recovered(path), QStringList());
}

void TstJournal::unwritableFolderIsNamed()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("missing");
    Journal journal(journalPath(folder, QStringLiteral("COM2")));
    const QString error = errorOf([&] { journal.open(); });
    QVERIFY2(error.startsWith("Nije moguce pisati u folder " + folder + " ("), qPrintable(error));
}

// A second holder of a port's journal fails before it reads or writes
// anything, and names the port and the process that holds it; once the
// first lets go, the journal is free again.
void TstJournal::oneHolderPerPort()
{
    QTemporaryDir dir;
    const QString path = journalPath(dir.path(), QStringLiteral("COM2"));
    auto first = std::make_unique<Journal>(path);
    first->open();
    first->add(a);
    const QByteArray before = readBytes(path);

    const QString taken = QStringLiteral("COM2 vec koristi drugi proces (pid %1)")
                              .arg(QCoreApplication::applicationPid());
    Journal second(path);
    QCOMPARE(errorOf([&] { second.recover(); }), taken);
    QCOMPARE(errorOf([&] { second.clear(); }), taken);
    QCOMPARE(errorOf([&] { second.addSaved({b}); }), taken);
    QVERIFY(!second.tryHold());
    QCOMPARE(readBytes(path), before);

    first.reset();
    second.recover();
    QCOMPARE(second.lines(), QStringList{a});
}

// The next entry's place is on the disk before its record is asked for;
// the room does not show as lines, and entries go on where the last one
// ended, across instances.
void TstJournal::keepsRoomAheadOfTheNextEntry()
{
    QTemporaryDir dir;
    const QString path = journalPath(dir.path(), QStringLiteral("COM2"));
    {
        Journal journal(path);
        journal.open();
        QCOMPARE(QFileInfo(path).size(), kJournalReserve);
        for (int i = 0; i < 2000; ++i)
            journal.add(a);
        const qint64 entries = 2000 * (A.size() + 2);
        QVERIFY(QFileInfo(path).size() >= entries + kJournalReserve / 2);
    }
    {
        Journal journal(path);
        journal.open();
        journal.add(b);
    }
    const QStringList lines = recovered(path);
    QCOMPARE(lines.size(), 2001);
    QCOMPARE(lines.last(), b);
}

// Entries that are no record line nor end marker (bytes of a damaged disk,
// a NUL, a kind of entry no version writes) go to the set-aside file of
// the day, shown byte for byte, and out of the journal; the lines around
// them stay.
void TstJournal::setsAsideWhatIsNoLine_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<QString>("shown");
    QTest::newRow("binary bytes") << QByteArray("R\x01\x02\xff\xfe") << QStringLiteral("R\\x01\\x02\\xFF\\xFE");
    QTest::newRow("NUL in a record line") << "R" + A.left(12) + '\0' + A.mid(13)
                                          << "R" + a.left(12) + "\\x00" + a.mid(13);
    QTest::newRow("text, no record") << QByteArray("Shello") << QStringLiteral("Shello");
    QTest::newRow("record with a tab") << "R" + A + "\t" << "R" + a + "\\x09";
    QTest::newRow("unknown kind") << "X" + A << "X" + a;
    QTest::newRow("torn entry") << QByteArray(12, '\0') + B.mid(11) << b.mid(11);
    QTest::newRow("written behind the room") << QByteArray(kJournalReserve, '\0') + "R\x01"
                                             << QStringLiteral("R\\x01");
}

void TstJournal::setsAsideWhatIsNoLine()
{
    QFETCH(QByteArray, stray);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = journalPath(dir.path(), QStringLiteral("COM2"));
    writeBytes(path, "R" + A + "\n" + stray + "\nR" + C + "\n");

    {
        // Without a place for them they stay in the file.
        Journal journal(path);
        journal.recover();
        QCOMPARE(journal.lines(), (QStringList{a, c}));
    }
    QStringList notes;
    {
        Journal journal(path);
        notes = recoverJournals(journal, day);
        QCOMPARE(journal.lines(), (QStringList{a, c}));
    }
    QCOMPARE(notes, (QStringList{"Neispravni zapisi iz zelvanor-COM2.journal sklonjeni u fajl "
                                 "2024_3_5.preskoceno.txt, broj zapisa: 1",
                                 "Vraceno redova iz prekinutog rada: 2"}));
    QCOMPARE(readDayFile(dir.filePath(setAsideFileName(day))), QStringList{shown});
    QVERIFY(!readBytes(path).contains(stray));
    QVERIFY(!QFileInfo::exists(dir.filePath(dayName)));
}

// Journals of other ports that no collector holds join the own one: a port
// that was changed, a collector that no longer runs. Lines already in the
// day file stay saved; a crash after taking them but before the other
// journal was removed does not take them twice.
void TstJournal::takesOverJournalsLeftBehind_data()
{
    QTest::addColumn<QByteArray>("own");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<QByteArray>("dayFile");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QStringList>("notes");

    const QString recovered = QStringLiteral("Vraceno redova iz prekinutog rada: ");
    const QString taken = QStringLiteral("Vraceno redova sa porta COM3: ");
    QTest::newRow("only the other")
        << QByteArray() << "R" + A + "\nR" + B + "\n" << QByteArray() << QStringList{a, b} << 0
        << QStringList{taken + "2"};
    QTest::newRow("both, saved and not")
        << "S" + A + "\nR" + B + "\n" << "S" + C + "\nR" + marker.toLatin1() + "\n" << QByteArray()
        << QStringList{a, c, b, marker} << 2 << QStringList{recovered + "2", taken + "2"};
    QTest::newRow("other's append cut short")
        << QByteArray() << "R" + A + "\nR" + B + "\nA" + dayName.toLatin1() + "\t0\n"
        << A + "\r\n" << QStringList{a, b} << 1 << QStringList{taken + "2"};
    QTest::newRow("taken before a crash")
        << "S" + C + "\nR" + A + "\n" << "S" + C + "\nR" + A + "\n" << QByteArray()
        << QStringList{c, a} << 1 << QStringList{recovered + "2", taken + "2"};
    QTest::newRow("other empty") << "R" + A + "\n" << QByteArray(kJournalReserve, '\0')
                                 << QByteArray() << QStringList{a} << 0
                                 << QStringList{recovered + "1"};
}

void TstJournal::takesOverJournalsLeftBehind()
{
    QFETCH(QByteArray, own);
    QFETCH(QByteArray, other);
    QFETCH(QByteArray, dayFile);
    QFETCH(QStringList, lines);
    QFETCH(int, saved);
    QFETCH(QStringList, notes);

    QTemporaryDir dir;
    const QString ownPath = journalPath(dir.path(), QStringLiteral("COM2"));
    const QString otherPath = journalPath(dir.path(), QStringLiteral("COM3"));
    if (!own.isNull())
        writeBytes(ownPath, own);
    writeBytes(otherPath, other);
    if (!dayFile.isNull())
        writeBytes(dir.filePath(dayName), dayFile);

    {
        Journal journal(ownPath);
        QCOMPARE(recoverJournals(journal, day), notes);
        QCOMPARE(journal.lines(), lines);
        QCOMPARE(journal.savedCount(), saved);
    }
    QVERIFY(!QFileInfo::exists(otherPath));
    Journal again(ownPath);
    again.recover();
    QCOMPARE(again.lines(), lines);
    QCOMPARE(again.savedCount(), saved);
}

void TstJournal::leavesAHeldJournalAlone()
{
    QTemporaryDir dir;
    const QString otherPath = journalPath(dir.path(), QStringLiteral("COM3"));
    Journal live(otherPath);
    live.open();
    live.add(a);
    const QByteArray before = readBytes(otherPath);

    Journal own(journalPath(dir.path(), QStringLiteral("COM2")));
    QCOMPARE(recoverJournals(own, day), QStringList());
    QCOMPARE(own.lines(), QStringList());
    QCOMPARE(readBytes(otherPath), before);
}

QTEST_GUILESS_MAIN(TstJournal)
#include "tst_journal.moc"
