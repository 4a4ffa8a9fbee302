// Log transfer throughput on the private server (scripts/fbserver.sh start DIR,
// source DIR/env, and ZV_SOURCE_DIR set to the checkout):
// - 10,000 passages of one day into a fresh database, against the same lines
//   written one committed statement at a time with a counter read before
//   every insert;
// - a backlog of 20 days of 300 users into a zv_log holding ten years of
//   history (1,000,000 rows), against the same backlog into an empty one;
// - eight collectors writing at the same moment, with the retries they needed;
// - 20,000 and 200,000 lines into a fresh database, whose rates match when
//   the time grows in proportion to the lines.

#include "core/error.h"
#include "db/record_fields.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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
// history, eight, growth.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList parts = app.arguments().mid(1);
    if (parts.isEmpty())
        parts = {"per-row", "history", "eight", "growth"};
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
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench-transfer: %s\n", e.what());
        return 2;
    }
}
