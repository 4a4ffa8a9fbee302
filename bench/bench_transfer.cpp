// Log transfer throughput on the private server (scripts/fbserver.sh start DIR,
// source DIR/env, and ZV_SOURCE_DIR set to the checkout): 10,000 passages of
// one day into a fresh database, against the same lines written one committed
// statement at a time with a counter read before every insert.

#include "core/error.h"
#include "db/record_fields.h"
#include "db/transfer.h"
#include "support/firebird_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kUsers = 2500;        // four passages each
constexpr double kMinLinesPerSecond = 3000;
constexpr double kMinSpeedup = 5;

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

void check(bool ok, const QSqlQuery &query)
{
    if (!ok)
        throw ZvError(query.lastError().text());
}

// A statement of its own, in a transaction of its own that the driver
// commits right after a write.
QSqlQuery run(QSqlDatabase &db, const char *sql, const QVariantList &values)
{
    QSqlQuery query(db);
    check(query.prepare(QLatin1String(sql)), query);
    for (const QVariant &value : values)
        query.addBindValue(value);
    check(query.exec(), query);
    return query;
}

// Every row committed on its own, a counter read before every insert, the
// open arrival looked up line by line.
void statementPerRow(QSqlDatabase &db, const QStringList &lines)
{
    for (const QString &line : lines) {
        const auto fields = readFields(line);
        if (!isPassageLine(line) || !fields)
            continue;
        const QVariantList moment{fields->date, fields->time};
        if (fields->isDeparture()) {
            QSqlQuery lookup = run(db, "select id, datum_in, vreme_in from zv_log"
                                       " where zapid = ? and datum_in = ? and datum_out is null",
                                   {fields->user, fields->date});
            if (lookup.next()) {
                const WorkedTime worked = workedTime(lookup.value(2).toTime(), fields->time);
                run(db, "update zv_log set datum_out = ?, vreme_out = ?, sati = ?, minuta = ?"
                        " where id = ?",
                    moment + QVariantList{worked.hours, worked.minutes, lookup.value(0)});
                continue;
            }
        }
        const QVariantList values =
            QVariantList{NextId(db, logIdCounter), fields->user, fields->key} + moment;
        if (fields->isDeparture())
            run(db, "insert into zv_log (ID, zapid, fkey, datum_out, vreme_out, upd, pp)"
                    " values (?, ?, ?, ?, ?, 0, 0)", values);
        else
            run(db, "insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)"
                    " values (?, ?, ?, ?, ?, 0, 0)", values);
    }
}

QStringList contents(QSqlDatabase &db)
{
    QSqlQuery query(db);
    check(query.exec("select id, zapid, fkey, datum_in, vreme_in, datum_out, vreme_out,"
                     " sati, minuta from zv_log order by id"), query);
    QStringList rows;
    while (query.next()) {
        QStringList row;
        for (int column = 0; column < 9; ++column)
            row << query.value(column).toString();
        rows << row.join(u';');
    }
    return rows;
}

double linesPerSecond(qsizetype lines, const QElapsedTimer &timer)
{
    return double(lines) * 1000.0 / double(std::max<qint64>(timer.elapsed(), 1));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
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
            throw ZvError(log.join(u'\n'));

        fbtest::ScopedConnection slow(QStringLiteral("statement per row"));
        slow.open(fbtest::createTestDatabase(fbtest::Where::Server, "bench-per-row"));
        timer.restart();
        statementPerRow(slow.db(), lines);
        const double perRowRate = linesPerSecond(lines.size(), timer);

        const QStringList rows = contents(fast.db());
        const bool same = rows == contents(slow.db());
        const double speedup = transferRate / perRowRate;
        std::printf("lines: %lld, rows: %lld, same rows both ways: %s\n",
                    qlonglong(lines.size()), qlonglong(rows.size()), same ? "yes" : "NO");
        std::printf("transfer: %.0f lines/s (target %.0f)\n", transferRate, kMinLinesPerSecond);
        std::printf("statement per row: %.0f lines/s\n", perRowRate);
        std::printf("ratio: %.1f (target %.0f)\n", speedup, kMinSpeedup);
        return same && transferRate >= kMinLinesPerSecond && speedup >= kMinSpeedup ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench-transfer: %s\n", e.what());
        return 2;
    }
}
