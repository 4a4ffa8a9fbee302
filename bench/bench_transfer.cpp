// Log transfer throughput on the private server (scripts/fbserver.sh start DIR,
// source DIR/env, and ZV_SOURCE_DIR set to the checkout):
// - 10,000 passages of one day into a fresh database, against the same lines
//   written one committed statement at a time with a counter read before
//   every insert;
// - a backlog of 20 days of 300 users into a zv_log holding ten years of
//   history (1,000,000 rows), against the same backlog into an empty one;
// - eight collectors writing at the same moment, with the retries they needed;
// - 20,000 and 200,000 lines into a fresh database, whose rates match when
//   the time grows in proportion to the lines;
// - 12,000 departures that close arrivals a run before them committed, into
//   a zv_log holding nothing else and into one holding 10,000,000 rows of
//   history, with the pages the server wrote per line. The history is made
//   once on the server and kept in ZV_BENCH_CACHE (a folder, by default
//   zelvanor-bench under the temporary folder) for the runs after it.

#include "core/error.h"
#include "db/record_fields.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>

namespace {

constexpr int kUsers = 2500;        // four passages each
constexpr double kMinLinesPerSecond = 3000;
constexpr double kMinSpeedup = 5;
constexpr double kMinHistoryRatio = 0.5;
constexpr int kBacklogDays = 20;
constexpr int kBacklogUsers = 300;
constexpr int kCollectors = 8;
constexpr int kSmallRun = 20000;
constexpr int kLargeRun = 200000;
constexpr int kHistoryDays = 3334;   // ten years of 300 users: 1,000,200 rows
constexpr std::chrono::minutes kHistoryLoadBound{20};
// Departures closing arrivals committed earlier: 40 days of 300 users.
constexpr int kCloseDays = 40;
constexpr int kCloseUsers = 300;
constexpr double kMinCloseLinesPerSecond = 10000;
constexpr double kMinCloseHistoryRatio = 0.9;
constexpr int kCloseRounds = 5;
// Ten million rows of history: 4,000 users over 2,500 days, written by the
// server itself in transactions of a million rows.
constexpr int kLargeHistoryUsers = 4000;
constexpr int kLargeHistoryDays = 2500;
constexpr int kLargeHistoryDaysPerCommit = 250;
constexpr std::chrono::minutes kLargeHistoryLoadBound{30};


// Arrival, lunch out and back, departure: a day's passages in time order.
QStringList dayOfPassages()
{
    QRandomGenerator random(4500);
    struct Passage { QTime at; QString line; };
    std::vector<Passage> passages;
    auto add = [&](int user, int fromMinute, int toMinute, const char *key) {
        const QTime at = QTime(0, 0).addSecs(random.bounded(fromMinute * 60, toMinute * 60));
        passages.push_back({at, QStringLiteral("15.03.2007 %1 - UserID: %2 / Normal - OK%3")
                                    .arg(at.toString(QStringLiteral("HH:mm:ss")))
                                    .arg(user)
                                    .arg(QLatin1String(key))});
    };
    for (int user = 1; user <= kUsers; ++user) {
        add(user, 6 * 60, 9 * 60, "");
        add(user, 11 * 60, 12 * 60, " [F3]");
        add(user, 12 * 60 + 30, 13 * 60, " [F1]");
        add(user, 15 * 60, 18 * 60, " [F3]");
    }
    std::stable_sort(passages.begin(), passages.end(),
                     [](const Passage &a, const Passage &b) { return a.at < b.at; });
    QStringList lines;
    for (const Passage &p : passages)
        lines << p.line;
    return lines;
}

// A statement of its own, in a transaction of its own that is committed
// right after it; the rows a select returns.
QList<QVariantList> run(Connection &db, const char *sql, const QVariantList &values)
{
    return inTransaction(db, [&](fb::Transaction &t) {
        return fbtest::rows(t, QLatin1String(sql), values);
    });
}

// Every row committed on its own, a counter read before every insert, the
// open arrival looked up line by line.
void statementPerRow(Connection &db, const QStringList &lines)
{
    for (const QString &line : lines) {
        const auto fields = readFields(line);
        if (!isPassageLine(line) || !fields)
            continue;
        const QVariantList moment{fields->date, fields->time};
        if (fields->isDeparture()) {
            const QList<QVariantList> lookup =
                run(db, "select id, datum_in, vreme_in from zv_log"
                        " where zapid = ? and datum_in = ? and datum_out is null",
                    {fields->user, fields->date});
            if (!lookup.isEmpty()) {
                const WorkedTime worked = workedTime(lookup[0][2].toTime(), fields->time);
                run(db, "update zv_log set datum_out = ?, vreme_out = ?, sati = ?, minuta = ?"
                        " where id = ?",
                    moment + QVariantList{worked.hours, worked.minutes, lookup[0][0]});
                continue;
            }
        }
        const QVariantList values =
            QVariantList{inTransaction(db, [](fb::Transaction &t) {
                             return fbtest::NextId(t, logIdCounter);
                         }),
                         fields->user, fields->key}
            + moment;
        if (fields->isDeparture())
            run(db, "insert into zv_log (ID, zapid, fkey, datum_out, vreme_out, upd, pp)"
                    " values (?, ?, ?, ?, ?, 0, 0)", values);
        else
            run(db, "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
                    " values (?, ?, ?, ?, ?, 0, 0)", values);
    }
}

QStringList contents(Connection &db)
{
    // Without the IDs: blocks reserved for a chunk leave gaps.
    const QList<QVariantList> found =
        run(db, "select zapid, fkey, datum_in, vreme_in, datum_out, vreme_out,"
                " sati, minuta from zv_log"
                " order by zapid, datum_in, vreme_in, datum_out, vreme_out", {});
    QStringList rows;
    for (const QVariantList &columns : found) {
        QStringList row;
        for (const QVariant &column : columns)
            row << column.toString();
        rows << row.join(u';');
    }
    return rows;
}

double linesPerSecond(qsizetype lines, const QElapsedTimer &timer)
{
    return double(lines) * 1000.0 / double(std::max<qint64>(timer.elapsed(), 1));
}

QString passage(const QDate &day, const QTime &at, int user, const char *key)
{
    return QStringLiteral("%1 %2 - UserID: %3 / Normal - OK%4")
        .arg(day.toString(QStringLiteral("dd.MM.yyyy")), at.toString(QStringLiteral("HH:mm:ss")))
        .arg(user)
        .arg(QLatin1String(key));
}

// `days` working days of `users` users from `firstUser` on, an arrival and a
// departure each, in time order as a terminal hands them out.
QStringList backlog(int days, int users, int firstUser = 1)
{
    QStringList lines;
    const QDate first(2026, 1, 1);
    for (int day = 0; day < days; ++day) {
        for (int u = 0; u < users; ++u)
            lines << passage(first.addDays(day), QTime(7, 0).addSecs(u % 3600), firstUser + u, "");
        for (int u = 0; u < users; ++u)
            lines << passage(first.addDays(day), QTime(15, 0).addSecs(u % 3600), firstUser + u,
                             " [F3]");
    }
    return lines;
}

// One transfer into the database at `path`, in lines per second, with the
// pages it read from disk and fetched from the cache per line.
struct Rate
{
    double linesPerSecond = 0;
    double readsPerLine = 0;
    double fetchesPerLine = 0;
};

Rate transferRate(const QString &path, const QStringList &lines)
{
    fbtest::ScopedConnection connection(QStringLiteral("rate ") + path);
    connection.open(path);
    const fbtest::PageCounts before = fbtest::pageCounts(connection.database());
    QElapsedTimer timer;
    timer.start();
    QStringList log;
    if (!TransferLog(lines, path, connection.database(), [&](const QString &l) { log << l; }))
        throw ZvError(ErrorKind::Database, log.join(u'\n'));
    Rate rate;
    rate.linesPerSecond = linesPerSecond(lines.size(), timer);
    const fbtest::PageCounts after = fbtest::pageCounts(connection.database());
    rate.readsPerLine = double(after.reads - before.reads) / double(lines.size());
    rate.fetchesPerLine = double(after.fetches - before.fetches) / double(lines.size());
    return rate;
}

void printRate(const char *what, const Rate &rate)
{
    std::printf("%s: %.0f lines/s, %.1f page reads and %.1f page fetches per line\n", what,
                rate.linesPerSecond, rate.readsPerLine, rate.fetchesPerLine);
}

bool historyFigures()
{
    const QStringList lines = backlog(kBacklogDays, kBacklogUsers);
    const Rate empty =
        transferRate(fbtest::createTestDatabase(fbtest::Where::Server, "bench-empty"), lines);

    const QString full = fbtest::createTestDatabase(fbtest::Where::Server, "bench-history");
    QElapsedTimer timer;
    timer.start();
    fbtest::loadHistory(full, kBacklogUsers, kHistoryDays, kHistoryLoadBound);
    const QString rows = fbtest::isqlValues(full, "select count(*) from zv_log;").value(0);
    std::printf("history: %s rows loaded in %.1f s\n", qPrintable(rows),
                double(timer.elapsed()) / 1000.0);
    const Rate history = transferRate(full, lines);

    const double ratio = history.linesPerSecond / empty.linesPerSecond;
    std::printf("backlog of %lld lines:\n", qlonglong(lines.size()));
    printRate("  into an empty zv_log", empty);
    printRate(qPrintable(QStringLiteral("  into %1 rows of history").arg(rows)), history);
    std::printf("history against empty: %.2f (target %.1f); %.0f lines/s on history"
                " (target %.0f)\n",
                ratio, kMinHistoryRatio, history.linesPerSecond, kMinLinesPerSecond);
    return ratio >= kMinHistoryRatio && history.linesPerSecond >= kMinLinesPerSecond;
}

void concurrentFigures()
{
    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, "bench-eight");
    const int usersEach = kBacklogUsers / kCollectors + 1;
    std::latch start(kCollectors + 1);
    std::atomic<int> retries = 0;
    std::atomic<int> failures = 0;
    std::vector<std::thread> collectors;
    qsizetype total = 0;
    for (int c = 0; c < kCollectors; ++c) {
        const QStringList lines = backlog(kBacklogDays, usersEach, 1 + c * usersEach);
        total += lines.size();
        collectors.emplace_back([&, lines, c] {
            fbtest::ScopedConnection connection(QStringLiteral("collector %1").arg(c));
            connection.open(path);
            start.arrive_and_wait();
            TransferReport report;
            QStringList log;
            if (!TransferLog(lines, path, connection.database(), [&](const QString &l) { log << l; },
                             {}, &report)) {
                ++failures;
                std::fprintf(stderr, "collector %d: %s\n", c, qPrintable(log.join(u' ')));
            }
            retries += report.retries;
        });
    }
    start.arrive_and_wait();
    QElapsedTimer timer;
    timer.start();
    for (std::thread &t : collectors)
        t.join();
    std::printf("%d collectors at once, %lld lines in all: %.0f lines/s, %d retries,"
                " %d failed\n",
                kCollectors, qlonglong(total), linesPerSecond(total, timer), int(retries),
                int(failures));
}

void growthFigures()
{
    const auto rate = [](int lines) {
        const QStringList pane = backlog(lines / 2 / kBacklogUsers, kBacklogUsers);
        return transferRate(fbtest::createTestDatabase(fbtest::Where::Server, "bench-growth"),
                            pane);
    };
    const Rate small = rate(kSmallRun);
    const Rate large = rate(kLargeRun);
    printRate(qPrintable(QStringLiteral("%1 lines into a fresh zv_log").arg(kSmallRun)), small);
    printRate(qPrintable(QStringLiteral("%1 lines into a fresh zv_log").arg(kLargeRun)), large);
    std::printf("rate of the large against the small: %.2f (1.0 when the time grows in"
                " proportion to the lines)\n",
                large.linesPerSecond / small.linesPerSecond);
}

// The history rows, made by the server: IDs 1 to users * days, closed days
// back from 1 December 2025, as loadHistory() makes them, with the indexes
// off while the rows go in and built again afterwards.
QString largeHistorySql()
{
    QString sql = QStringLiteral(R"(
alter trigger zv_log_raise_id inactive;
alter index ix_zv_log_day_in inactive;
alter index ix_zv_log_day_out inactive;
commit;
set term ^ ;
)");
    for (int from = 0; from < kLargeHistoryDays; from += kLargeHistoryDaysPerCommit) {
        sql += QStringLiteral(R"(
execute block
as
  declare d integer = %1;
  declare u integer;
  declare on_day date;
begin
  while (d < %2) do
  begin
    on_day = dateadd(-d day to date '2025-12-01');
    u = 1;
    while (u <= %3) do
    begin
      insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, datum_out, vreme_out,
                          sati, minuta, upd, pp)
      values (:d * %3 + :u, :u, 0, :on_day, time '08:00:00', :on_day, time '16:00:00', 8, 0, 0, 0);
      u = u + 1;
    end
    d = d + 1;
  end
end^
commit^
)").arg(from)
                   .arg(std::min(from + kLargeHistoryDaysPerCommit, kLargeHistoryDays))
                   .arg(kLargeHistoryUsers);
    }
    sql += QStringLiteral(R"(
set term ; ^
alter trigger zv_log_raise_id active;
alter index ix_zv_log_day_in active;
alter index ix_zv_log_day_out active;
update poslednji set id = %1;
commit;
)").arg(qint64(kLargeHistoryUsers) * kLargeHistoryDays);
    return sql;
}

// The file behind a connection path "host/port:/dir/file.fdb".
QString fileOf(const QString &path)
{
    return path.mid(path.indexOf(u':') + 1);
}

// A fresh database holding the ten million rows of history. The first run
// loads one and keeps a copy under a name that changes with the schema and
// the load, so later runs copy it instead of loading again.
QString largeHistoryDatabase()
{
    const QString source = qEnvironmentVariable("ZV_SOURCE_DIR");
    QCryptographicHash key(QCryptographicHash::Sha1);
    for (const char *file : {"/src/db/schema.sql", "/src/db/indexes.sql"}) {
        QFile f(source + QLatin1String(file));
        if (!f.open(QIODevice::ReadOnly))
            throw ZvError(ErrorKind::Database, QStringLiteral("cannot read ") + f.fileName());
        key.addData(f.readAll());
    }
    const QString sql = largeHistorySql();
    key.addData(sql.toUtf8());
    QString cacheDir = qEnvironmentVariable("ZV_BENCH_CACHE");
    if (cacheDir.isEmpty())
        cacheDir = QDir::temp().filePath(QStringLiteral("zelvanor-bench"));
    QDir().mkpath(cacheDir);
    const QString kept = QDir(cacheDir).filePath(
        QStringLiteral("history-%1.fdb").arg(QString::fromLatin1(key.result().toHex().left(12))));

    const QString path = fbtest::createTestDatabase(fbtest::Where::Server, "bench-close-history");
    QElapsedTimer timer;
    timer.start();
    if (QFile::exists(kept)) {
        // The server holds no attachment to the new file yet.
        QFile::remove(fileOf(path));
        if (!QFile::copy(kept, fileOf(path)))
            throw ZvError(ErrorKind::Database, QStringLiteral("cannot copy ") + kept);
        std::printf("history: copied from %s in %.1f s\n", qPrintable(kept),
                    double(timer.elapsed()) / 1000.0);
        return path;
    }
    fbtest::isqlQuery(path, sql, kLargeHistoryLoadBound);
    std::printf("history: %lld rows loaded in %.1f s\n",
                qlonglong(kLargeHistoryUsers) * kLargeHistoryDays,
                double(timer.elapsed()) / 1000.0);
    // isql has detached: the server has closed the file.
    const QString partial = kept + QStringLiteral(".part");
    QFile::remove(partial);
    if (QFile::copy(fileOf(path), partial))
        QFile::rename(partial, kept);
    return path;
}

// Every page the server read, fetched and wrote for the database so far,
// whichever attachment or server thread did it.
fbtest::PageCounts databasePages(Connection &db)
{
    const QList<QVariantList> found =
        run(db, "select io.mon$page_reads, io.mon$page_fetches, io.mon$page_writes"
                " from mon$database d join mon$io_stats io on io.mon$stat_id = d.mon$stat_id",
            {});
    return {found.value(0).value(0).toLongLong(), found.value(0).value(1).toLongLong(),
            found.value(0).value(2).toLongLong()};
}

struct CloseRate
{
    double linesPerSecond = 0;
    double readsPerLine = 0;
    double writesPerLine = 0;
    double fetchesPerLine = 0;
    int closed = 0;
};

// The arrivals of kCloseDays days of kCloseUsers users from `first` on,
// transferred and committed by one run, then their departures timed in a
// run of their own.
CloseRate closeRate(const QString &path, const QDate &first)
{
    QStringList arrivals;
    QStringList departures;
    for (int day = 0; day < kCloseDays; ++day) {
        for (int u = 1; u <= kCloseUsers; ++u) {
            arrivals << passage(first.addDays(day), QTime(7, 0).addSecs(u * 7), u, "");
            departures << passage(first.addDays(day), QTime(15, 0).addSecs(u * 11), u, " [F3]");
        }
    }
    QStringList log;
    const auto logged = [&](const QString &l) { log << l; };
    {
        fbtest::ScopedConnection connection(QStringLiteral("arrivals ") + path);
        connection.open(path);
        if (!TransferLog(arrivals, path, connection.database(), logged))
            throw ZvError(ErrorKind::Database, log.join(u'\n'));
    }
    fbtest::ScopedConnection connection(QStringLiteral("departures ") + path);
    connection.open(path);
    const fbtest::PageCounts before = databasePages(connection.database());
    QElapsedTimer timer;
    timer.start();
    TransferReport report;
    if (!TransferLog(departures, path, connection.database(), logged, {}, &report))
        throw ZvError(ErrorKind::Database, log.join(u'\n'));
    CloseRate rate;
    rate.linesPerSecond = linesPerSecond(departures.size(), timer);
    const fbtest::PageCounts after = databasePages(connection.database());
    const double lines = double(departures.size());
    rate.readsPerLine = double(after.reads - before.reads) / lines;
    rate.writesPerLine = double(after.writes - before.writes) / lines;
    rate.fetchesPerLine = double(after.fetches - before.fetches) / lines;
    rate.closed = report.closed;
    return rate;
}

// The round of median rate among `rounds`.
CloseRate median(std::vector<CloseRate> rounds)
{
    std::sort(rounds.begin(), rounds.end(), [](const CloseRate &a, const CloseRate &b) {
        return a.linesPerSecond < b.linesPerSecond;
    });
    return rounds[rounds.size() / 2];
}

bool closeFigures()
{
    const QString emptyPath = fbtest::createTestDatabase(fbtest::Where::Server, "bench-close-empty");
    const QString historyPath = largeHistoryDatabase();
    // A timed run lasts about a second: rounds on the two databases in
    // turn, each on days of its own, share out what else the machine does.
    std::vector<CloseRate> empty;
    std::vector<CloseRate> history;
    int closed = 0;
    for (int round = 0; round < kCloseRounds; ++round) {
        const QDate first = QDate(2026, 1, 1).addDays(round * kCloseDays);
        empty.push_back(closeRate(emptyPath, first));
        history.push_back(closeRate(historyPath, first));
        closed += empty.back().closed + history.back().closed;
    }
    const auto print = [](const char *what, const std::vector<CloseRate> &rounds) {
        const CloseRate m = median(rounds);
        QStringList each;
        for (const CloseRate &r : rounds)
            each << QString::number(r.linesPerSecond, 'f', 0);
        std::printf("  %s: %.0f lines/s (target %.0f; rounds %s), %.2f page writes,"
                    " %.2f page reads and %.1f page fetches per line\n",
                    what, m.linesPerSecond, kMinCloseLinesPerSecond,
                    qPrintable(each.join(QStringLiteral(", "))), m.writesPerLine, m.readsPerLine,
                    m.fetchesPerLine);
    };
    const int lines = kCloseDays * kCloseUsers;
    std::printf("%d departures closing arrivals committed by an earlier run, median of %d"
                " rounds (2 cores shared with other work: pessimistic figures):\n",
                lines, kCloseRounds);
    print("into a zv_log without history", empty);
    print(qPrintable(QStringLiteral("into %1 rows of history")
                         .arg(qlonglong(kLargeHistoryUsers) * kLargeHistoryDays)),
          history);
    const double ratio = median(history).linesPerSecond / median(empty).linesPerSecond;
    std::printf("  history against empty: %.2f (target %.1f)\n", ratio, kMinCloseHistoryRatio);
    std::printf("  the window thread's longest block over a transfer that meets a frozen"
                " server is measured by bench-download\n");
    return closed == 2 * kCloseRounds * lines && ratio >= kMinCloseHistoryRatio
           && median(history).linesPerSecond >= kMinCloseLinesPerSecond;
}

bool perRowFigures()
{
    const QStringList lines = dayOfPassages();

    fbtest::ScopedConnection fast(QStringLiteral("transfer"));
    fast.open(fbtest::createTestDatabase(fbtest::Where::Server, "bench-transfer"));
    QElapsedTimer timer;
    timer.start();
    QStringList log;
    const bool ok = TransferLog(lines, fast.database().path(), fast.database(),
                                [&](const QString &l) { log << l; });
    const double transferRate = linesPerSecond(lines.size(), timer);
    if (!ok)
        throw ZvError(ErrorKind::Database, log.join(u'\n'));

    fbtest::ScopedConnection slow(QStringLiteral("statement per row"));
    slow.open(fbtest::createTestDatabase(fbtest::Where::Server, "bench-per-row"));
    timer.restart();
    statementPerRow(slow.database(), lines);
    const double perRowRate = linesPerSecond(lines.size(), timer);

    const QStringList rows = contents(fast.database());
    const bool same = rows == contents(slow.database());
    const double speedup = transferRate / perRowRate;
    std::printf("lines: %lld, rows: %lld, same rows both ways: %s\n",
                qlonglong(lines.size()), qlonglong(rows.size()), same ? "yes" : "NO");
    std::printf("transfer: %.0f lines/s (target %.0f)\n", transferRate, kMinLinesPerSecond);
    std::printf("statement per row: %.0f lines/s\n", perRowRate);
    std::printf("ratio: %.1f (target %.0f)\n", speedup, kMinSpeedup);
    return same && transferRate >= kMinLinesPerSecond && speedup >= kMinSpeedup;
}

} // namespace

// Without arguments every part runs; otherwise the parts named: per-row,
// history, eight, growth, close.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {"per-row", "history", "eight", "growth", "close"};
    try {
        bool ok = true;
        if (parts.contains("per-row"))
            ok = perRowFigures() && ok;
        if (parts.contains("history"))
            ok = historyFigures() && ok;
        if (parts.contains("eight"))
            concurrentFigures();
        if (parts.contains("growth"))
            growthFigures();
        if (parts.contains("close"))
            ok = closeFigures() && ok;
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench-transfer: %s\n", e.what());
        return 2;
    }
}
