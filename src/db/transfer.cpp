#include "db/transfer.h"

#include "core/intake_line.h"

#include "db/connection.h"
#include "db/fb_client.h"
#include "db/record_fields.h"

#include <QRandomGenerator>
#include <QVariant>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Passages sent to the server in one round trip. One statement per line
// would wait for the network on every line; a block of lines waits once.
// The server allows 256 table and procedure references in one statement.
constexpr int linesPerBlock = 64;
// Passages committed together. A transaction that grows without end slows
// every statement in it and can never fit a bound; a chunk of this size
// takes well under a second on a server at the other end of a LAN.
constexpr int blocksPerChunk = 16;
constexpr int linesPerChunk = linesPerBlock * blocksPerChunk;
static_assert(linesPerChunk == transferChunkLines);

// A short transaction that finds the counter row taken tries again after a
// pause that doubles each time, from the first to the last, plus up to as
// much again at random so that collectors that met once do not meet again.
constexpr int idReservationAttempts = 10;
constexpr std::chrono::milliseconds firstIdBackoff = 5ms;
constexpr std::chrono::milliseconds lastIdBackoff = 320ms;

// What the server did with one passage.
enum class Outcome { AlreadyStored = 0, Arrived = 1, Closed = 2, Departed = 3 };

// The transfer's lookups, each on the one index whose leading columns it
// matches. The optimizer weighs "datum_out is null" like an equality and
// takes the departures' index for the open arrival, which reads every row of
// the user; refreshing the index statistics does not change its mind. The
// plan is therefore given, naming the site's own index for those columns.
// The indexes that upgrade-db.sh makes lead with the date, so that a commit
// writes few index pages on a table of history; an index that leads with
// the user serves the lookups as well, only with slower commits.
struct LogIndexes
{
    QString arrivals;     // (datum_in, zapid, vreme_in, ...), or zapid first
    QString departures;   // (datum_out, zapid, vreme_out, ...), or zapid first
    QString ids;          // (ID, ...)
    bool dateFirst = false;   // both lead with the date

    bool complete() const { return dateFirst && !ids.isEmpty(); }
};

LogIndexes findLogIndexes(fb::Attachment &attachment)
{
    fb::Transaction transaction(attachment, {fb::TransactionOptions::Isolation::ReadCommitted, true});
    fb::Statement query(transaction, QStringLiteral(R"(
select i.rdb$index_name, s.rdb$field_name
  from rdb$indices i
  join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name
 where i.rdb$relation_name = 'ZV_LOG'
   and coalesce(i.rdb$index_inactive, 0) = 0
   and coalesce(i.rdb$index_type, 0) = 0
 order by i.rdb$index_name, s.rdb$field_position)"));
    query.execute(transaction);
    std::map<QString, QStringList> segments;
    while (query.next())
        segments[query.value(0).toString()] << query.value(1).toString();

    const auto leading = [&](const QStringList &columns) {
        for (const auto &[name, fields] : segments) {
            if (fields.mid(0, columns.size()) == columns)
                return name;
        }
        return QString();
    };
    LogIndexes indexes;
    indexes.arrivals = leading({"DATUM_IN", "ZAPID", "VREME_IN"});
    indexes.departures = leading({"DATUM_OUT", "ZAPID", "VREME_OUT"});
    indexes.dateFirst = !indexes.arrivals.isEmpty() && !indexes.departures.isEmpty();
    if (indexes.arrivals.isEmpty())
        indexes.arrivals = leading({"ZAPID", "DATUM_IN", "VREME_IN"});
    if (indexes.departures.isEmpty())
        indexes.departures = leading({"ZAPID", "DATUM_OUT", "VREME_OUT"});
    indexes.ids = leading({"ID"});
    return indexes;
}

// Warns once per start and database that the transfer runs without its
// indexes: correct, but slower with every row of history.
void warnOnceWithoutIndexes(const QString &databaseName, const LogIndexes &indexes,
                            const StatusLog &log)
{
    static std::set<QString> warned;
    if (!indexes.complete() && warned.insert(databaseName).second)
        log(operatorText(Text::IndexesMissing));
}

QString planOn(const QString &index)
{
    if (index.isEmpty())
        return {};
    return QStringLiteral(" plan (zv_log index (\"%1\"))")
        .arg(QString(index).replace(u'"', QStringLiteral("\"\"")));
}

// One passage per call of `pass`, in line order, so each line sees what the
// lines before it wrote. A slot whose user is null is padding. A departure
// closes its arrival with one update of all four columns, the worked time
// worked out here as workedTime() does: the span to the millisecond, its
// seconds above 30 rounding up to the next minute. The update finds the row
// by the key the lookup returned, which stays valid within the transaction,
// instead of walking the primary key's index again: on ten million rows
// that index is a level or two deeper than on a day's rows. IDs come from the block
// the transfer reserved: `id` is the next free one.
const QString passBlockBody = QStringLiteral(R"(
returns (slot integer, outcome smallint)
as
  declare next_id integer;
  declare procedure pass (line integer, z integer, k integer, d date, t time, id integer)
    returns (slot integer, outcome smallint, next_id integer)
  as
    declare arrival_key char(8) character set octets;
    declare arrival_time time;
    declare span bigint;
    declare hours integer;
    declare minutes integer;
  begin
    next_id = id;
    if (z is null) then exit;
    slot = line;
    -- outcome: 0 already stored, 1 arrival, 2 closed arrival, 3 departure
    if (k <> 3) then
      outcome = iif(exists(select 1 from zv_log
                            where zapid = :z and datum_in = :d and vreme_in = :t and fkey = :k
                            %2),
                    0, 1);
    else if (exists(select 1 from zv_log
                     where zapid = :z and datum_out = :d and vreme_out = :t
                     %3)) then
      outcome = 0;
    else
    begin
      select first 1 rdb$db_key, vreme_in from zv_log
       where zapid = :z and datum_in = :d and datum_out is null
       %2
        into arrival_key, arrival_time;
      outcome = iif(arrival_key is null, 3, 2);
    end
    if (outcome = 1) then
      insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)
      values (:id, :z, :k, :d, :t, 0, 0);
    if (outcome = 2) then
    begin
      span = abs(datediff(millisecond from arrival_time to t));
      hours = span / 3600000;
      minutes = mod(span / 60000, 60);
      if (mod(span / 1000, 60) > 30) then
        minutes = minutes + 1;
      if (minutes = 60) then
      begin
        hours = hours + 1;
        minutes = 0;
      end
      update zv_log set datum_out = :d, vreme_out = :t, sati = :hours, minuta = :minutes
       where rdb$db_key = :arrival_key;
    end
    if (outcome = 3) then
      insert into zv_log (ID, zapid, fkey, datum_out, vreme_out, upd, pp)
      values (:id, :z, :k, :d, :t, 0, 0);
    if (outcome in (1, 3)) then
      next_id = id + 1;
  end
begin
  next_id = first_id;
%1
end)");

QString passBlockSql(const LogIndexes &indexes)
{
    QStringList params{QStringLiteral("first_id integer = ?")};
    QStringList calls;
    for (int i = 0; i < linesPerBlock; ++i) {
        params << QStringLiteral("z%1 integer = ?, k%1 integer = ?, d%1 date = ?, t%1 time = ?")
                      .arg(i);
        calls << QStringLiteral(
                     "  execute procedure pass(%1, :z%1, :k%1, :d%1, :t%1, :next_id)\n"
                     "    returning_values :slot, :outcome, :next_id;\n"
                     "  if (slot is not null) then suspend;")
                     .arg(i);
    }
    return QStringLiteral("execute block (") + params.join(QStringLiteral(",\n")) + u')'
           + passBlockBody.arg(calls.join(u'\n'), planOn(indexes.arrivals),
                               planOn(indexes.departures));
}

// Raises the counter by `count` and returns the last ID of the block, which
// now belongs to this transfer alone. A missing counter row is made; other
// programs that take the counter plus one go on past the block.
const QString reserveIdsSql = QStringLiteral(R"(
execute block (name varchar(31) = ?, n integer = ?)
returns (last_id integer)
as
begin
  update poslednji set id = coalesce(id, 0) + :n where naziv = :name
  returning id into :last_id;
  if (row_count = 0) then
  begin
    insert into poslednji (naziv, id) values (:name, :n);
    last_id = n;
  end
  suspend;
end)");

struct Tally
{
    int arrived = 0;
    int departed = 0;
    int closed = 0;
    int alreadyStored = 0;
    int retries = 0;
};

std::chrono::milliseconds backoff(int attempt)
{
    const auto pause = std::min(firstIdBackoff * (1 << std::min(attempt, 16)), lastIdBackoff);
    return pause + std::chrono::milliseconds(
                       QRandomGenerator::global()->bounded(qint64(pause.count()) + 1));
}

// The first ID of a block of `count` IDs, taken in a transaction of its own
// that commits at once, so that no transfer holds the counter row while it
// writes: collectors writing at the same moment share the counter, not wait
// on it.
qint32 reserveIds(fb::Attachment &attachment, int count, Tally &tally)
{
    for (int attempt = 1;; ++attempt) {
        try {
            fb::Transaction transaction(attachment);
            fb::Statement reserve(transaction, reserveIdsSql);
            reserve.bind(0, logIdCounter);
            reserve.bind(1, count);
            reserve.execute(transaction);
            if (!reserve.next() || reserve.value(0).isNull())
                throw ZvError(Text::IdsNotReserved);
            const qint32 last = reserve.value(0).toInt();
            transaction.commit();
            return last - count + 1;
        } catch (const fb::Error &e) {
            if (!fb::isRace(e.cause()))
                throw;
            // Held all along: by another program that does not commit.
            if (attempt == idReservationAttempts)
                throw fb::Error(e.text(), fb::Cause::LockConflict);
            ++tally.retries;
            std::this_thread::sleep_for(backoff(attempt));
        }
    }
}

// Writes one chunk of passages in a transaction of its own.
void writeChunk(fb::Attachment &attachment, const LogIndexes &indexes,
                const PassageFields *passages, std::size_t count, std::chrono::seconds lockWait,
                Tally &tally)
{
    const qint32 firstId = reserveIds(attachment, int(count), tally);
    fb::Transaction transaction(
        attachment, {fb::TransactionOptions::Isolation::ReadCommitted, false, lockWait});
    fb::Statement passBlock(transaction, passBlockSql(indexes));

    Tally chunk;
    qint32 nextFree = firstId;
    for (std::size_t first = 0; first < count; first += linesPerBlock) {
        const std::size_t lines = std::min<std::size_t>(linesPerBlock, count - first);
        int param = 0;
        passBlock.bind(param++, nextFree);
        for (std::size_t i = 0; i < linesPerBlock; ++i) {
            const PassageFields *p = i < lines ? &passages[first + i] : nullptr;
            passBlock.bind(param++, p ? QVariant(p->user) : QVariant());
            passBlock.bind(param++, p ? QVariant(p->key) : QVariant());
            passBlock.bind(param++, p ? QVariant(p->date) : QVariant());
            passBlock.bind(param++, p ? QVariant(p->time) : QVariant());
        }
        passBlock.execute(transaction);

        while (passBlock.next()) {
            switch (Outcome(passBlock.value(1).toInt())) {
            case Outcome::AlreadyStored:
                ++chunk.alreadyStored;
                break;
            case Outcome::Arrived:
                ++chunk.arrived;
                ++nextFree;
                break;
            case Outcome::Departed:
                ++chunk.departed;
                ++nextFree;
                break;
            case Outcome::Closed:
                ++chunk.closed;
                break;
            }
        }
    }
    transaction.commit();
    tally.arrived += chunk.arrived;
    tally.departed += chunk.departed;
    tally.closed += chunk.closed;
    tally.alreadyStored += chunk.alreadyStored;
}

// An update conflict whose other transaction is still active: the row was
// held for the whole lock wait.
bool heldByOther(fb::Attachment &attachment, const fb::Error &e)
{
    if (e.cause() != fb::Cause::UpdateConflict || e.otherTransaction() == 0
        || !attachment.isOpen())
        return false;
    try {
        fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(
            attachment.handle(), kLockWait, std::chrono::milliseconds::zero());
        return fb::transactionActive(attachment, e.otherTransaction());
    } catch (const fb::Error &) {
        return false;
    }
}

// Writes every passage, chunk by chunk, each chunk under `bounds.chunk`. A
// chunk that met another writer's row (its ID, or a row changed under it)
// starts over with new IDs; the chunks before it stay committed.
Tally writePassages(Connection &database, const QString &databaseName,
                    const std::vector<PassageFields> &passages, const TransferBounds &bounds,
                    const StatusLog &log)
{
    fb::Attachment &attachment = database.attachment();
    Tally tally;
    const auto guarded = [&](auto &&work) {
        fb::Watchdog::Watch watch =
            fb::Watchdog::instance().watch(attachment.handle(), bounds.chunk);
        try {
            work();
        } catch (const fb::Error &e) {
            // Every transaction of the work has been rolled back by now.
            const bool timedOut = watch.stop();
            const bool held = !timedOut
                              && (e.cause() == fb::Cause::LockConflict || heldByOther(attachment, e));
            // The connection is gone: the next operation opens it again,
            // within its own bound.
            database.dropIfLost(watch, &e);
            if (timedOut)
                throw fb::Error(operatorText(Text::DatabaseNotResponding), fb::Cause::Cancelled);
            if (held)
                throw fb::Error(operatorText(Text::DataLocked) + QLatin1Char(' ') + e.text(),
                                fb::Cause::LockConflict);
            throw;
        }
    };

    LogIndexes indexes;
    guarded([&] { indexes = findLogIndexes(attachment); });
    warnOnceWithoutIndexes(databaseName, indexes, log);

    for (std::size_t first = 0; first < passages.size(); first += linesPerChunk) {
        const std::size_t count = std::min<std::size_t>(linesPerChunk, passages.size() - first);
        for (int attempt = 1;; ++attempt) {
            try {
                guarded([&] {
                    writeChunk(attachment, indexes, passages.data() + first, count,
                               bounds.lockWait, tally);
                });
                break;
            } catch (const fb::Error &e) {
                const bool raced = e.cause() == fb::Cause::UpdateConflict
                                   || e.cause() == fb::Cause::DuplicateKey;
                if (!raced || attempt == transferAttempts)
                    throw;
                ++tally.retries;
            }
        }
    }
    return tally;
}

} // namespace

QString summaryLine(const TransferReport &report)
{
    return operatorText(Text::TransferSummary).arg(report.arrived)
        .arg(report.departed)
        .arg(report.closed)
        .arg(report.alreadyStored)
        .arg(report.setAside);
}

QStringList setAsideLines(const QStringList &paneLines)
{
    QStringList lines;
    for (const QString &line : paneLines) {
        if (isPassageLine(line) && !readFields(line))
            lines << line;
    }
    return lines;
}

QString OneLine(const QString &text)
{
    return QString(text)
        .replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool TransferLog(const QStringList &paneLines, const QString &databaseName, Connection &database,
                 const StatusLog &log, const TransferBounds &bounds, TransferReport *report)
{
    if (databaseName.isEmpty()) {
        log(operatorText(Text::NoDatabaseSet));
        return true;
    }
    std::vector<PassageFields> passages;
    int setAside = 0;
    for (const QString &line : paneLines) {
        if (!isPassageLine(line))
            continue;
        if (const auto fields = readFields(line)) {
            passages.push_back(*fields);
        } else {
            log(operatorText(Text::LineSetAside) + line);
            ++setAside;
        }
    }
    try {
        Tally tally;
        if (!passages.empty()) {
            if (database.reopenIfLost())
                log(operatorText(Text::Reconnected));
            tally = writePassages(database, databaseName, passages, bounds, log);
        }
        const TransferReport done{tally.arrived + tally.departed + tally.closed,
                                  tally.alreadyStored,
                                  tally.retries,
                                  tally.arrived,
                                  tally.departed,
                                  tally.closed,
                                  setAside};
        if (report)
            *report = done;
        log(QString::number(transferCount(paneLines)) + operatorText(Text::Transferred));
        log(summaryLine(done));
        return true;
    } catch (const std::exception &e) {
        log(operatorText(Text::TransferFailed) + OneLine(errorText(e)));
        return false;
    }
}

LogTransfer transferInto(Connection &database)
{
    return [&database](const QStringList &lines, const QString &databaseName, const StatusLog &log) {
        return TransferLog(lines, databaseName, database, log);
    };
}
