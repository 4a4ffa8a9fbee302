/*
 * Tests TransferLog, which reads the lines of a collector pane as passages (date and time, user,
 * status and an optional bracketed key), writes arrivals and departures into zv_log of a Firebird
 * database and reports status lines through a callback. Most cases share one server database and
 * one connection opened in initTestCase; cases that need a changed schema make their own with
 * OwnDatabase. init empties zv_log and sets the poslednji counter to 0 before each case. Each case
 * checks the return value, the logged lines and the rows storedRows reads back through isql.
 */
#include "db/connection.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QTest>
#include <QElapsedTimer>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The lock wait of a transfer that meets a held row, and how long such a
// transfer may take at most before it counts as one that never returned.
constexpr std::chrono::seconds kShortBound = 1s;
// Far above kShortBound, so the elapsed-time check in heldRowSaysDataAreLocked fails only a
// transfer that keeps waiting long past its lock wait.
constexpr auto kReturnedSanity = 20s;

// End marker of a pane: it is left out of the transferred count, as the marker-only row expects 0
// and the DENIED row counts three of four lines.
const QString marker = QStringLiteral("15.3.2007 17:00:00: Nema vise podataka...");

// Builds one pane line, e.g. passage("15.03.2007 08:00:00", "5", "Normal - OK [F3]") gives
// "15.03.2007 08:00:00 - UserID: 5 / Normal - OK [F3]", the key being part of the status.
QString passage(const QString &dateTime, const QString &user, const QString &status)
{
    return dateTime + QStringLiteral(" - UserID: ") + user + QStringLiteral(" / ") + status;
}

// zv_log in ID order, one text per row:
// ID;zapid;fkey;datum_in;vreme_in;datum_out;vreme_out;sati;minuta;upd;pp
QStringList storedRows(const QString &path)
{
    // Times are cut to their first eight characters, so 08:00:00.5000 reads back as 08:00:00, and
    // each null column becomes an empty field, so an open arrival ends in ;;;;;0;0.
    return fbtest::isqlValues(path, QStringLiteral(
        "select id || ';' || zapid || ';' || fkey"
        " || ';' || coalesce(cast(datum_in as varchar(10)), '')"
        " || ';' || coalesce(substring(cast(vreme_in as varchar(13)) from 1 for 8), '')"
        " || ';' || coalesce(cast(datum_out as varchar(10)), '')"
        " || ';' || coalesce(substring(cast(vreme_out as varchar(13)) from 1 for 8), '')"
        " || ';' || coalesce(sati, '') || ';' || coalesce(minuta, '')"
        " || ';' || upd || ';' || pp"
        " from zv_log order by id;"));
}

// A fresh database of its own, with a change to the schema.
struct OwnDatabase
{
    // The schema change is committed through isql before the connection opens, so the connection
    // works on the changed schema; path is declared first, so the database exists before the
    // connection is made.
    OwnDatabase(const QString &name, const QString &change)
        : path(fbtest::createTestDatabase(fbtest::Where::Server, name)), connection(name)
    {
        fbtest::isqlQuery(path, change + QStringLiteral(" commit;"));
        connection.open(path);
    }

    const QString path;
    fbtest::ScopedConnection connection;
};

// Outcome of one transfer: ok is TransferLog's return value, log every status line passed to the
// callback, in order.
struct Transfer
{
    bool ok = false;
    QStringList log;
};

// The target given is db.path(), the database the connection itself has open; report may be left
// null.
Transfer transfer(Connection &db, const QStringList &pane, const TransferBounds &bounds = {},
                  TransferReport *report = nullptr)
{
    Transfer result;
    result.ok = TransferLog(pane, db.path(), db,
                            [&](const QString &line) { result.log << line; }, bounds, report);
    return result;
}

// What keeps `result` from being a failed transfer whose one status line
// names `cause`; empty when nothing does.
QString unlikeFailureFrom(const Transfer &result, const QString &cause)
{
    if (result.ok)
        return QStringLiteral("the transfer succeeded");
    // A failure is expected as exactly one line that begins with the TransferFailed text and
    // contains the cause, such as the constraint name REFUSE_666 in the engine's message;
    // otherwise the whole log is returned for the failure message.
    if (result.log.size() != 1 || !result.log.first().startsWith(operatorText(Text::TransferFailed))
        || !result.log.first().contains(cause))
        return QStringLiteral("status log: ") + result.log.join(QStringLiteral(" | "));
    return {};
}

} // namespace

class TstTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void noDatabaseSet();
    void writesPassages_data();
    void writesPassages();
    void rePushWritesNothingNew();
    void failureHalfWayLeavesNoRows();
    void nextIdFailureFailsTheTransfer();
    void takenIdStartsTheChunkOver();
    void heldRowSaysDataAreLocked_data();
    void heldRowSaysDataAreLocked();
    void closedConnectionIsOpenedAgain();

private:
    QString m_path;
    // Kept open across all cases; unique_ptr lets cleanupTestCase close it before the test object
    // goes away.
    std::unique_ptr<fbtest::ScopedConnection> m_connection;
};

void TstTransfer::initTestCase()
{
    m_path = fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("transfer"));
    m_connection = std::make_unique<fbtest::ScopedConnection>(QStringLiteral("transfer"));
    m_connection->open(m_path);
}

void TstTransfer::init()
{
    // Each case starts with an empty zv_log and the zv_logid counter at 0, so the first ID handed
    // out is 1, as the expected rows assume.
    fbtest::isqlQuery(m_path, QStringLiteral(
        "delete from zv_log; delete from poslednji;"
        " insert into poslednji (naziv, id) values ('zv_logid', 0); commit;"));
}

void TstTransfer::cleanupTestCase()
{
    m_connection.reset();
}

void TstTransfer::noDatabaseSet()
{
    const QStringList pane{passage("15.03.2007 08:00:00", "5", "Normal - OK"), marker};
    Transfer result;
    // With an empty database path TransferLog still returns true, logs only NoDatabaseSet and
    // writes no row.
    QVERIFY(TransferLog(pane, QString(), m_connection->database(), [&](const QString &l) { result.log << l; }));
    QCOMPARE(result.log, QStringList{operatorText(Text::NoDatabaseSet)});
    QCOMPARE(storedRows(m_path), QStringList());
}

void TstTransfer::writesPassages_data()
{
    QTest::addColumn<QString>("stored");   // statements run before the transfer
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QStringList>("rows");

    const QString at8 = QStringLiteral("15.03.2007 08:00:00");
    // Four open arrivals at 08:00 on 15.03.2007 for users 1 to 4, with IDs 10 + zapid, so 11 to
    // 14.
    const QString openArrivals =
        "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
        " select 10 + zapid, zapid, 0, '15.03.2007', '08:00:00', 0, 0 from"
        " (select 1 as zapid from rdb$database union all select 2 from rdb$database"
        "  union all select 3 from rdb$database union all select 4 from rdb$database);";

    QTest::newRow("marker only") << QString() << QStringList{marker}
        << QStringList{"0" + operatorText(Text::Transferred), summaryLine({})} << QStringList();
    QTest::newRow("empty pane") << QString() << QStringList()
        << QStringList{"0" + operatorText(Text::Transferred), summaryLine({})} << QStringList();
    // The DENIED line is counted in the 3 transferred but stores nothing; the two OK arrivals take
    // IDs 1 and 2 in pane order, with fkey 0 and no departure.
    QTest::newRow("denied line skipped, every line but the end marker counted") << QString()
        << QStringList{passage(at8, "5", "Normal - OK"), passage(at8, "6", "Normal - DENIED"),
                       passage(at8, "7", "Normal - OK"), marker}
        << QStringList{"3" + operatorText(Text::Transferred), summaryLine({.arrived = 2})}
        << QStringList{"1;5;0;2007-03-15;08:00:00;;;;;0;0", "2;7;0;2007-03-15;08:00:00;;;;;0;0"};
    // The number after F becomes fkey (F1 gives 1, F2 gives 2, no key 0), even behind another
    // bracket; the Forced Open line and the read-error line are counted in the 5 but store no row.
    QTest::newRow("keys and statuses") << QString()
        << QStringList{passage(at8, "5", "Normal - OK [invalid time zone] [F1]"),
                       passage(at8, "6", "Forced Open - OK"),
                       passage(at8, "7", "Normal - OK"),
                       passage(at8, "8", "Normal - OK [F2]"),
                       "15.03.2007 08:00:00 - UserID: 9 [F1] / Greska pri citanju podataka..."}
        << QStringList{"5" + operatorText(Text::Transferred), summaryLine({.arrived = 3})}
        << QStringList{"1;5;1;2007-03-15;08:00:00;;;;;0;0", "2;7;0;2007-03-15;08:00:00;;;;;0;0",
                       "3;8;2;2007-03-15;08:00:00;;;;;0;0"};
    // An F3 line is a departure that fills the arrival's departure columns; 08:00:00 to 16:29:31
    // is 8 h 29 min 31 s, stored as sati 8, minuta 30.
    QTest::newRow("departure closes an arrival of the same transfer") << QString()
        << QStringList{passage(at8, "5", "Normal - OK"),
                       passage("15.03.2007 16:29:31", "5", "Normal - OK [F3]"), marker}
        << QStringList{"2" + operatorText(Text::Transferred), summaryLine({.arrived = 1, .closed = 1})}
        << QStringList{"1;5;0;2007-03-15;08:00:00;2007-03-15;16:29:31;8;30;0;0"};
    // Minutes round on the seconds: 8:29:31 worked gives 8;30 but 8:29:30 gives 8;29, 8:59:45
    // carries to 9;0, and a departure at 07:30, half an hour before the 08:00 arrival, is expected
    // as 0;30.
    QTest::newRow("worked time against stored arrivals") << openArrivals
        << QStringList{passage("15.03.2007 16:29:31", "1", "Normal - OK [F3]"),
                       passage("15.03.2007 16:29:30", "2", "Normal - OK [F3]"),
                       passage("15.03.2007 16:59:45", "3", "Normal - OK [F3]"),
                       passage("15.03.2007 07:30:00", "4", "Normal - OK [F3]"), marker}
        << QStringList{"4" + operatorText(Text::Transferred), summaryLine({.closed = 4})}
        << QStringList{"11;1;0;2007-03-15;08:00:00;2007-03-15;16:29:31;8;30;0;0",
                       "12;2;0;2007-03-15;08:00:00;2007-03-15;16:29:30;8;29;0;0",
                       "13;3;0;2007-03-15;08:00:00;2007-03-15;16:59:45;9;0;0;0",
                       "14;4;0;2007-03-15;08:00:00;2007-03-15;07:30:00;0;30;0;0"};
    // A whole day, 23:59:59 worked, gives 24;0; the arrival's half second counts, so 08:00:00.5 to
    // 08:00:31 is 30.5 s and gives 0 minutes.
    QTest::newRow("worked time over the whole day and to the millisecond")
        << "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
           " values (11, 1, 0, '15.03.2007', '00:00:00', 0, 0);"
           " insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
           " values (12, 2, 0, '15.03.2007', '08:00:00.5000', 0, 0);"
        << QStringList{passage("15.03.2007 23:59:59", "1", "Normal - OK [F3]"),
                       passage("15.03.2007 08:00:31", "2", "Normal - OK [F3]")}
        << QStringList{"2" + operatorText(Text::Transferred), summaryLine({.closed = 2})}
        << QStringList{"11;1;0;2007-03-15;00:00:00;2007-03-15;23:59:59;24;0;0;0",
                       "12;2;0;2007-03-15;08:00:00;2007-03-15;08:00:31;0;0;0;0"};
    // A departure on the 15th does not close an arrival of the 14th: it is stored as a row of its
    // own, ID 2, with fkey 3 and only departure columns, and counted as departed.
    QTest::newRow("arrival of the day before stays open")
        << "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
           " values (1, 5, 0, '14.03.2007', '08:00:00', 0, 0);"
        << QStringList{passage("15.03.2007 16:00:00", "5", "Normal - OK [F3]")}
        << QStringList{"1" + operatorText(Text::Transferred), summaryLine({.departed = 1})}
        << QStringList{"1;5;0;2007-03-14;08:00:00;;;;;0;0", "2;5;3;;;2007-03-15;16:00:00;;;0;0"};
    // Departures close the user's open arrivals earliest first: 12:00 closes the 08:00 arrival
    // (4;0), 17:00 the 09:00 one (8;0).
    QTest::newRow("two open arrivals, the first is closed") << QString()
        << QStringList{passage(at8, "5", "Normal - OK"),
                       passage("15.03.2007 09:00:00", "5", "Normal - OK [F1]"),
                       passage("15.03.2007 12:00:00", "5", "Normal - OK [F3]"),
                       passage("15.03.2007 17:00:00", "5", "Normal - OK [F3]")}
        << QStringList{"4" + operatorText(Text::Transferred), summaryLine({.arrived = 2, .closed = 2})}
        << QStringList{"1;5;0;2007-03-15;08:00:00;2007-03-15;12:00:00;4;0;0;0",
                       "2;5;1;2007-03-15;09:00:00;2007-03-15;17:00:00;8;0;0;0"};
    // Without the zv_logid row, as with a null id in the next row, the first ID is still 1.
    QTest::newRow("no counter row gives ID 1") << "delete from poslednji;"
        << QStringList{passage(at8, "5", "Normal - OK")}
        << QStringList{"1" + operatorText(Text::Transferred), summaryLine({.arrived = 1})}
        << QStringList{"1;5;0;2007-03-15;08:00:00;;;;;0;0"};
    QTest::newRow("null counter gives ID 1") << "update poslednji set id = null;"
        << QStringList{passage(at8, "5", "Normal - OK")}
        << QStringList{"1" + operatorText(Text::Transferred), summaryLine({.arrived = 1})}
        << QStringList{"1;5;0;2007-03-15;08:00:00;;;;;0;0"};

    // The user field here is not a number, so the line cannot convert.
    const QString injection = passage(at8, "1 or 1=1", "Normal - OK [F3]");
    // One past the largest 32-bit int; 2147483647 in the row below still converts and is stored.
    const QString tooLarge = passage(at8, "2147483648", "Normal - OK");
    // 30 February does not exist, so the date does not convert.
    const QString noSuchDay = passage("30.02.2007 08:00:00", "5", "Normal - OK");
    // Each line that does not convert is logged with the LineSetAside prefix ahead of the count
    // and is still counted in the 5; the 12:00 departure closes stored arrival 11, and the new
    // arrival gets ID 15, past the stored 11 to 14.
    QTest::newRow("lines that do not convert are set aside") << openArrivals
        << QStringList{injection, passage(at8, "2147483647", "Normal - OK"), tooLarge,
                       noSuchDay, passage("15.03.2007 12:00:00", "1", "Normal - OK [F3]")}
        << QStringList{operatorText(Text::LineSetAside) + injection, operatorText(Text::LineSetAside) + tooLarge,
                       operatorText(Text::LineSetAside) + noSuchDay, "5" + operatorText(Text::Transferred), summaryLine({.arrived = 1, .closed = 1, .setAside = 3})}
        << QStringList{"11;1;0;2007-03-15;08:00:00;2007-03-15;12:00:00;4;0;0;0",
                       "12;2;0;2007-03-15;08:00:00;;;;;0;0", "13;3;0;2007-03-15;08:00:00;;;;;0;0",
                       "14;4;0;2007-03-15;08:00:00;;;;;0;0",
                       "15;2147483647;0;2007-03-15;08:00:00;;;;;0;0"};
}

void TstTransfer::writesPassages()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, pane);
    QFETCH(QStringList, log);
    QFETCH(QStringList, rows);

    if (!stored.isEmpty())
        fbtest::isqlQuery(m_path, stored + QStringLiteral(" commit;"));
    const Transfer result = transfer(m_connection->database(), pane);
    QCOMPARE(result.log, log);
    QVERIFY(result.ok);
    QCOMPARE(storedRows(m_path), rows);
}

// A day file pushed again holds the lines of the first push.
void TstTransfer::rePushWritesNothingNew()
{
    // Per user: an 08:00 arrival, a 12:00 departure closing it, a 13:00 arrival and a departure
    // the next day, which leaves that arrival open and stores a row of its own; that is 3 rows,
    // 300 for 100 users.
    QStringList pane;
    for (int user = 1; user <= 100; ++user) {
        const QString id = QString::number(user);
        pane << passage("15.03.2007 08:00:00", id, "Normal - OK")
             << passage("15.03.2007 12:00:00", id, "Normal - OK [F3]")
             << passage("15.03.2007 13:00:00", id, "Normal - OK [F1]")
             << passage("16.03.2007 01:00:00", id, "Normal - OK [F3]");
    }
    const Transfer first = transfer(m_connection->database(), pane);
    QVERIFY2(first.ok, qPrintable(first.log.join(u'\n')));
    const QStringList rows = storedRows(m_path);
    QCOMPARE(rows.size(), 300);

    const Transfer again = transfer(m_connection->database(), pane);
    QVERIFY(again.ok);
    // On the second push all 400 lines are reported as already stored and no row changes.
    QCOMPARE(again.log.last(), summaryLine({.alreadyStored = 400}));
    QCOMPARE(storedRows(m_path), rows);
}

void TstTransfer::failureHalfWayLeavesNoRows()
{
    // The check constraint refuses the fifth of ten lines.
    OwnDatabase own("transfer-failure",
                    "alter table zv_log add constraint refuse_666 check (zapid <> 666);");
    const QString &path = own.path;
    Connection &db = own.connection.database();
    QStringList pane;
    for (int line = 1; line <= 10; ++line) {
        const QString user = line == 5 ? QStringLiteral("666") : QString::number(line);
        pane << passage("15.03.2007 08:00:00", user, "Normal - OK");
    }

    // The failure must name the constraint, and no row of the first four lines may remain.
    const QString unlike = unlikeFailureFrom(transfer(db, pane), "REFUSE_666");
    QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
    QCOMPARE(storedRows(path), QStringList());

    fbtest::isqlQuery(path, QStringLiteral("alter table zv_log drop constraint refuse_666; commit;"));
    const Transfer retried = transfer(db, pane);
    QVERIFY2(retried.ok, qPrintable(retried.log.join(u'\n')));
    // After dropping the constraint, the same pane stores ten rows with ten users and ten distinct
    // IDs, so the failed run left nothing that collides.
    QCOMPARE(fbtest::isqlValues(path, "select count(*) || ' ' || count(distinct zapid) || ' '"
                                      " || count(distinct id) from zv_log;"),
             QStringList{"10 10 10"});
}

// A failing counter read stops the transfer instead of writing ID -1.
void TstTransfer::nextIdFailureFailsTheTransfer()
{
    // Without poslednji the counter read fails; the transfer must fail naming POSLEDNJI and store
    // nothing.
    OwnDatabase own("transfer-counter", "drop trigger zv_log_raise_id; drop table poslednji;");

    const QString unlike = unlikeFailureFrom(
        transfer(own.connection.database(), {passage("15.03.2007 08:00:00", "5", "Normal - OK")}),
        "POSLEDNJI");
    QVERIFY2(unlike.isEmpty(), qPrintable(unlike));
    QCOMPARE(storedRows(own.path), QStringList());
}

// Another program stored the ID the counter hands out next without raising
// the counter (a database without the trigger): the chunk meets the taken
// ID, starts over with a block of its own past it, and stores every line.
void TstTransfer::takenIdStartsTheChunkOver()
{
    OwnDatabase own("transfer-taken-id",
                    "drop trigger zv_log_raise_id;"
                    " insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
                    " values (1, 1, 0, '15.03.2007', '07:00:00', 0, 0);");
    TransferReport report;
    const Transfer result = transfer(own.connection.database(),
                                     {passage("15.03.2007 08:00:00", "2", "Normal - OK"),
                                      passage("15.03.2007 08:00:01", "3", "Normal - OK")},
                                     {}, &report);
    QVERIFY2(result.ok, qPrintable(result.log.join(u'\n')));
    // One start over, and the two lines are stored as IDs 3 and 4, not at the taken ID 1.
    QCOMPARE(report.retries, 1);
    QCOMPARE(storedRows(own.path),
             (QStringList{"1;1;0;2007-03-15;07:00:00;;;;;0;0", "3;2;0;2007-03-15;08:00:00;;;;;0;0",
                          "4;3;0;2007-03-15;08:00:01;;;;;0;0"}));
}

void TstTransfer::heldRowSaysDataAreLocked_data()
{
    QTest::addColumn<QString>("stored");   // committed before the other client starts
    QTest::addColumn<QString>("held");     // the other client's uncommitted change
    QTest::addColumn<QStringList>("pane");
    QTest::addColumn<QStringList>("rows"); // after the retry

    const QString at8 = QStringLiteral("15.03.2007 08:00:00");
    // The other client updates the counter row without committing, so the transfer cannot take
    // IDs.
    QTest::newRow("counter row") << QString()
        << "update poslednji set id = 0 where naziv = 'zv_logid'"
        << QStringList{passage(at8, "5", "Normal - OK"), passage(at8, "6", "Normal - OK")}
        << QStringList{"1;5;0;2007-03-15;08:00:00;;;;;0;0", "2;6;0;2007-03-15;08:00:00;;;;;0;0"};
    // The other client inserts ID 1 uncommitted, the first ID the transfer hands out.
    QTest::newRow("same ID") << QString()
        << "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
           " values (1, 9, 0, '15.03.2007', '07:00:00', 0, 0)"
        << QStringList{passage(at8, "5", "Normal - OK")}
        << QStringList{"1;5;0;2007-03-15;08:00:00;;;;;0;0"};
    // Arrival 7 is committed first; the other client then updates it uncommitted, and the F3
    // departure must write the same row.
    QTest::newRow("arrival to close")
        << "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
           " values (7, 5, 0, '15.03.2007', '08:00:00', 0, 0);"
        << "update zv_log set upd = 1 where id = 7"
        << QStringList{passage("15.03.2007 16:00:00", "5", "Normal - OK [F3]")}
        << QStringList{"7;5;0;2007-03-15;08:00:00;2007-03-15;16:00:00;8;0;0;0"};
}

// Another client keeps a row the transfer must write uncommitted: the
// transfer gives up once its lock wait has passed, says the data are
// locked, and goes through once the row is free again.
void TstTransfer::heldRowSaysDataAreLocked()
{
    QFETCH(QString, stored);
    QFETCH(QString, held);
    QFETCH(QStringList, pane);
    QFETCH(QStringList, rows);

    if (!stored.isEmpty())
        fbtest::isqlQuery(m_path, stored + QStringLiteral(" commit;"));
    const QStringList before = storedRows(m_path);
    Transfer blocked;
    {
        // A second connection holds the change in an open transaction until the rollback below.
        fbtest::ScopedConnection other(QStringLiteral("other client"));
        other.open(m_path);
        fb::Transaction hold(other.attachment(), kShortTransaction);
        fbtest::exec(hold, held);

        QElapsedTimer elapsed;
        elapsed.start();
        // The second bound, kShortBound, is the lock wait of one second.
        blocked = transfer(m_connection->database(), pane, {kDatabaseOperationBound, kShortBound});
        QVERIFY(std::chrono::milliseconds(elapsed.elapsed()) < kReturnedSanity);
        // Rolling back frees the row before the retry; leaving the block closes the other client.
        hold.rollback();
    }
    QVERIFY(!blocked.ok);
    QCOMPARE(blocked.log.size(), 1);
    QVERIFY2(blocked.log.first().startsWith(operatorText(Text::TransferFailed) + operatorText(Text::DataLocked)),
             qPrintable(blocked.log.first()));

    // The blocked transfer left every row as it was.
    QCOMPARE(storedRows(m_path), before);
    // With default bounds and the row free, the same pane goes through.
    const Transfer retried = transfer(m_connection->database(), pane);
    QVERIFY2(retried.ok, qPrintable(retried.log.join(u'\n')));
    QCOMPARE(storedRows(m_path), rows);
}

// A connection that was closed or lost is opened again before the transfer,
// with one status line; one that never had a database says it is not open.
void TstTransfer::closedConnectionIsOpenedAgain()
{
    const QStringList pane{passage("15.03.2007 08:00:00", "5", "Normal - OK")};
    {
        fbtest::ScopedConnection never(QStringLiteral("never opened"));
        QStringList log;
        // A connection that never opened fails with TransferFailed and DatabaseClosed, even with
        // m_path given, and stores nothing.
        QVERIFY(!TransferLog(pane, m_path, never.database(), [&](const QString &l) { log << l; }));
        QCOMPARE(log, QStringList{operatorText(Text::TransferFailed) + operatorText(Text::DatabaseClosed)});
        QCOMPARE(storedRows(m_path), QStringList());
    }
    fbtest::ScopedConnection closed(QStringLiteral("closed"));
    closed.open(m_path);
    // Opened and closed again, so the transfer must reopen it and log Reconnected as its first
    // line.
    closed.close();
    const Transfer result = transfer(closed.database(), pane);
    QVERIFY2(result.ok, qPrintable(result.log.join(u'\n')));
    QCOMPARE(result.log.first(), operatorText(Text::Reconnected));
    QCOMPARE(storedRows(m_path), QStringList{"1;5;0;2007-03-15;08:00:00;;;;;0;0"});
}

QTEST_GUILESS_MAIN(TstTransfer)
#include "tst_transfer.moc"
