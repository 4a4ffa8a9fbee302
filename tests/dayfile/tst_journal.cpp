#include "core/error.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString dayName = QStringLiteral("2024_3_5.txt");

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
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
    QTest::newRow("no journal") << QByteArray() << QByteArray() << QStringList() << 0;
    QTest::newRow("empty journal") << QByteArray("") << QByteArray() << QStringList() << 0;
    QTest::newRow("received, not saved") << QByteArray("Ra\nRb\n") << QByteArray()
                                          << QStringList{"a", "b"} << 0;
    QTest::newRow("entry cut short") << QByteArray("Ra\nRb") << QByteArray() << QStringList{"a"}
                                     << 0;
    QTest::newRow("append completed") << "Ra\nRb\n" + appendAt0 + "D\n" << QByteArray("a\r\nb\r\n")
                                      << QStringList{"a", "b"} << 2;
    QTest::newRow("append cut before its first byte") << "Ra\nRb\n" + appendAt0 << QByteArray()
                                                       << QStringList{"a", "b"} << 0;
    QTest::newRow("append cut in the second line") << "Ra\nRb\n" + appendAt0
                                                   << QByteArray("a\r\nb")
                                                   << QStringList{"a", "b"} << 1;
    QTest::newRow("append whole, not marked") << "Ra\nRb\n" + appendAt0
                                              << QByteArray("a\r\nb\r\n")
                                              << QStringList{"a", "b"} << 2;
    QTest::newRow("append after older lines")
        << "Sa\nRb\nRc\nA" + dayName.toLatin1() + "\t8\n" << QByteArray("old\r\na\r\nb\r\nc")
        << QStringList{"a", "b", "c"} << 2;
    QTest::newRow("another collector appended after a cut")
        << "Ra\nRb\n" + appendAt0 << QByteArray("a\r\nb\r\nother\r\n") << QStringList{"a", "b"}
        << 2;
    QTest::newRow("failed append, then more lines") << "Ra\n" + appendAt0 + "Rb\n" << QByteArray()
                                                    << QStringList{"a", "b"} << 0;
    QTest::newRow("settled form") << QByteArray("Sa\r\nRb\r\n") << QByteArray()
                                  << QStringList{"a", "b"} << 1;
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

    Journal recovered(path);
    recovered.recover();
    QCOMPARE(recovered.lines(), lines);
    QCOMPARE(recovered.savedCount(), saved);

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
    const QString day = dir.filePath(dayName);

    Journal journal(path);
    journal.recover();
    journal.open();
    journal.add("a");
    journal.add("b");
    journal.appending(day, 0);
    writeBytes(day, "a\r\nb\r\n");
    journal.appended();
    journal.add("c");

    Journal after(path);
    after.recover();
    QCOMPARE(after.lines(), (QStringList{"a", "b", "c"}));
    QCOMPARE(after.savedCount(), 2);

    after.clear();
    Journal cleared(path);
    cleared.recover();
    QCOMPARE(cleared.lines(), QStringList());
}

void TstJournal::unwritableFolderIsNamed()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("missing");
    Journal journal(journalPath(folder, QStringLiteral("COM2")));
    try {
        journal.open();
        QFAIL("opened in a missing folder");
    } catch (const ZvError &e) {
        QVERIFY2(e.text().startsWith("Nije moguce pisati u folder " + folder + " ("),
                 qPrintable(e.text()));
    }
}

QTEST_GUILESS_MAIN(TstJournal)
#include "tst_journal.moc"
