// zelvanor-collect --process: a day file read and transferred a piece at a
// time, with the status lines and boxes of "Ucitaj log" and "Procesiraj
// log", and one count line for the whole file.

#include "app/process_file.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "support/fake_prompts.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QDate kToday(2024, 3, 5);
const QString kMarker = QStringLiteral("05.03.2024 16:05:00: Nema vise podataka...");
const QString kDenied = QStringLiteral("05.03.2024 08:00:00 - UserID: 9 / Normal - DENIED");

QString passage(int user)
{
    return QStringLiteral("05.03.2024 08:00:00 - UserID: %1 / Normal - OK").arg(user);
}

// Writes one status line of its own, then the count line and the summary
// as a transfer does, and fails on the piece `failAt` (counted from 1).
struct FakeChunks
{
    static inline const QString kNote = QStringLiteral("(piece)");

    ChunkTransfer function()
    {
        return [this](const QStringList &lines, const StatusLog &log, TransferReport &report) {
            pieces << lines.size();
            log(kNote);
            if (pieces.size() == failAt) {
                log(operatorText(Text::TransferFailed) + QStringLiteral("down"));
                return false;
            }
            report.arrived = int(lines.size());
            log(QString::number(lines.size()) + operatorText(Text::Transferred));
            log(summaryLine(report));
            return true;
        };
    }

    QList<qsizetype> pieces;
    qsizetype failAt = 0;
};

} // namespace

class TestProcessFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void processesInPieces_data();
    void processesInPieces();
};

void TestProcessFile::processesInPieces_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("database");
    QTest::addColumn<qsizetype>("failAt");
    QTest::addColumn<QList<qsizetype>>("pieces");
    QTest::addColumn<QStringList>("tail");   // the status lines after the pieces' own
    QTest::addColumn<bool>("ok");

    QByteArray lines;
    for (int i = 1; i <= 25; ++i)
        lines += passage(i).toLatin1() + "\r\n";
    const QByteArray marker = kMarker.toLatin1() + "\r\n";
    const QString transferred = operatorText(Text::LoadedLogTransferred);
    const QString cleared = operatorText(Text::LoadedLogCleared);
    const auto count = [](int n) { return QString::number(n) + operatorText(Text::Transferred); };
    const auto summary = [](int arrived) { return summaryLine({.arrived = arrived}); };

    QTest::newRow("pieces, one count for the file") << lines << "zv.fdb" << qsizetype(0)
        << QList<qsizetype>{10, 10, 5} << QStringList{count(25), summary(25), transferred, cleared}
        << true;
    QTest::newRow("ends with an end marker") << lines + marker << "zv.fdb" << qsizetype(0)
        << QList<qsizetype>{10, 10, 6} << QStringList{count(25), summary(26), transferred, cleared}
        << true;
    QTest::newRow("end marker in the middle counts") << marker + lines << "zv.fdb" << qsizetype(0)
        << QList<qsizetype>{11, 10, 5} << QStringList{count(26), summary(26), transferred, cleared}
        << true;
    QByteArray denied;
    for (int i = 0; i < 1000; ++i)
        denied += kDenied.toLatin1() + "\r\n";
    QTest::newRow("lines passed over share a piece, up to a bound")
        << lines.left(lines.indexOf("\r\n") + 2) + denied << "zv.fdb" << qsizetype(0)
        << QList<qsizetype>{640, 361} << QStringList{count(1001), summary(1001), transferred, cleared}
        << true;
    QTest::newRow("empty file") << QByteArray() << "zv.fdb" << qsizetype(0) << QList<qsizetype>{0}
        << QStringList{count(0), summary(0), transferred, cleared} << true;
    qsizetype cut = 0;
    for (int i = 0; i < 12; ++i)
        cut = lines.indexOf("\r\n", cut) + 2;
    QTest::newRow("NUL after twelve lines") << lines.left(cut) + '\0' + lines.mid(cut) << "zv.fdb"
        << qsizetype(0) << QList<qsizetype>{10, 2}
        << QStringList{count(12), summary(12), ignoredBytesLine(1 + lines.size() - cut), cleared}
        << false;
    QTest::newRow("second piece fails") << lines << "zv.fdb" << qsizetype(2)
        << QList<qsizetype>{10, 10}
        << QStringList{FakeChunks::kNote, operatorText(Text::TransferFailed) + "down", cleared}
        << false;
    QTest::newRow("no database: one call") << lines << "" << qsizetype(0) << QList<qsizetype>{10}
        << QStringList{transferred, cleared} << true;
    QTest::newRow("no database, NUL at the end") << lines + QByteArray(5, '\0') << ""
        << qsizetype(0) << QList<qsizetype>{10} << QStringList{ignoredBytesLine(5), cleared}
        << false;
}

void TestProcessFile::processesInPieces()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, database);
    QFETCH(qsizetype, failAt);
    QFETCH(QList<qsizetype>, pieces);
    QFETCH(QStringList, tail);
    QFETCH(bool, ok);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2024_3_5.txt"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    FakeChunks chunks;
    chunks.failAt = failAt;
    FakePrompts prompts;
    QStringList log;
    const bool result = processDayFile(path, {database, dir.path(), kToday}, chunks.function(),
                                       [&log](const QString &text) { log << text; }, prompts, 10);

    QCOMPARE(result, ok);
    QCOMPARE(chunks.pieces, pieces);
    QCOMPARE(log.takeFirst(), loadedStatusLine(path));
    // Every piece's own line goes out; its count and summary do not.
    const qsizetype notes = ok || failAt == 0 ? pieces.size() : pieces.size() - 1;
    for (qsizetype i = 0; i < notes; ++i)
        QCOMPARE(log.takeFirst(), FakeChunks::kNote);
    QCOMPARE(log, tail);
    QCOMPARE(prompts.texts(FakePrompts::Kind::Information),
             ok ? QStringList{operatorText(Text::LoadedLogTransferred)} : QStringList());
    QCOMPARE(prompts.texts(FakePrompts::Kind::Error),
             ok ? QStringList() : QStringList{operatorText(Text::LoadedLogNotTransferred)});
}

QTEST_GUILESS_MAIN(TestProcessFile)
#include "tst_process_file.moc"
