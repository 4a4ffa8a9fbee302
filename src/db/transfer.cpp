#include "db/transfer.h"

#include "db/connect.h"
#include "db/record_fields.h"

#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace {

// Passages sent to the server in one round trip. One statement per line
// would wait for the network on every line; a block of lines waits once.
// The server allows 256 table and procedure references in one statement.
constexpr int linesPerBlock = 64;

// What the server did with one passage.
enum class Outcome { AlreadyStored = 0, Arrived = 1, Closed = 2, Departed = 3 };

// Another collector inserted the same ID at the same moment: starting over
// with a fresh ID succeeds, unlike any other failure.
class IdConflict : public ZvError
{
public:
    using ZvError::ZvError;
};

bool isIdConflict(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText();
    return code == QLatin1String("-913")                       // update conflict, deadlock
           || text.contains(QLatin1String("lock conflict"))
           || (code == QLatin1String("-803") && text.contains(QLatin1String("ZV_LOG")));
}

[[noreturn]] void fail(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    if (isIdConflict(error))
        throw IdConflict(sqlError(error).text());
    throw sqlError(error);
}

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        fail(query);
}

void exec(QSqlQuery &query)
{
    if (!query.exec())
        fail(query);
}

// One passage per call of `pass`, in line order, so each line sees what the
// lines before it wrote. A slot whose user is null is padding. A closed
// arrival gets its worked time from the client afterwards (closingBlockSql).
const QString passBlockBody = QStringLiteral(R"(
returns (slot integer, outcome smallint, arrival_id integer, arrival_time time)
as
  declare next_id integer;
  declare procedure pass (line integer, z integer, k integer, d date, t time, id integer)
    returns (slot integer, outcome smallint, arrival_id integer, arrival_time time,
             next_id integer)
  as
  begin
    next_id = id;
    if (z is null) then exit;
    slot = line;
    -- outcome: 0 already stored, 1 arrival, 2 closed arrival, 3 departure
    if (k <> 3) then
      outcome = iif(exists(select 1 from zv_log
                            where zapid = :z and datum_in = :d and vreme_in = :t and fkey = :k),
                    0, 1);
    else if (exists(select 1 from zv_log
                     where zapid = :z and datum_out = :d and vreme_out = :t)) then
      outcome = 0;
    else
    begin
      select first 1 id, vreme_in from zv_log
       where zapid = :z and datum_in = :d and datum_out is null
        into arrival_id, arrival_time;
      outcome = iif(arrival_id is null, 3, 2);
    end
    if (outcome = 1) then
      insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, upd, pp)
      values (:id, :z, :k, :d, :t, 0, 0);
    if (outcome = 2) then
      update zv_log set datum_out = :d, vreme_out = :t where id = :arrival_id;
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

QString passBlockSql()
{
    QStringList params{QStringLiteral("first_id integer = ?")};
    QStringList calls;
    for (int i = 0; i < linesPerBlock; ++i) {
        params << QStringLiteral("z%1 integer = ?, k%1 integer = ?, d%1 date = ?, t%1 time = ?")
                      .arg(i);
        calls << QStringLiteral(
                     "  execute procedure pass(%1, :z%1, :k%1, :d%1, :t%1, :next_id)\n"
                     "    returning_values :slot, :outcome, :arrival_id, :arrival_time, :next_id;\n"
                     "  if (slot is not null) then suspend;")
                     .arg(i);
    }
    return QStringLiteral("execute block (") + params.join(QStringLiteral(",\n")) + u')'
           + passBlockBody.arg(calls.join(u'\n'));
}

QString closingBlockSql()
{
    QStringList params;
    QStringList updates;
    for (int i = 0; i < linesPerBlock; ++i) {
        params << QStringLiteral("i%1 integer = ?, h%1 integer = ?, m%1 integer = ?").arg(i);
        updates << QStringLiteral("  if (i%1 is not null) then"
                                  " update zv_log set sati = :h%1, minuta = :m%1 where id = :i%1;")
                       .arg(i);
    }
    return QStringLiteral("execute block (") + params.join(QStringLiteral(",\n"))
           + QStringLiteral(")\nas\nbegin\n") + updates.join(u'\n') + QStringLiteral("\nend");
}

struct Tally
{
    int added = 0;
    int alreadyStored = 0;
};

struct Closing
{
    qint32 id;
    WorkedTime worked;
};

// Writes the passages in the caller's transaction.
Tally writePassages(QSqlDatabase &db, const std::vector<PassageFields> &passages)
{
    QSqlQuery passBlock(db);
    passBlock.setForwardOnly(true);
    prepare(passBlock, passBlockSql());
    QSqlQuery closingBlock(db);
    prepare(closingBlock, closingBlockSql());

    const QVariant none;
    Tally tally;
    // The counter keeps this transfer's IDs apart only while the database
    // raises it on every insert; counting here keeps them apart regardless.
    qint32 nextFree = 1;
    for (std::size_t first = 0; first < passages.size(); first += linesPerBlock) {
        const std::size_t count = std::min<std::size_t>(linesPerBlock, passages.size() - first);
        nextFree = std::max(nextFree, NextId(db, logIdCounter));
        passBlock.addBindValue(nextFree);
        for (std::size_t i = 0; i < linesPerBlock; ++i) {
            if (i < count) {
                const PassageFields &p = passages[first + i];
                passBlock.addBindValue(p.user);
                passBlock.addBindValue(p.key);
                passBlock.addBindValue(p.date);
                passBlock.addBindValue(p.time);
            } else {
                for (int field = 0; field < 4; ++field)
                    passBlock.addBindValue(none);
            }
        }
        exec(passBlock);

        std::vector<Closing> closings;
        while (passBlock.next()) {
            switch (Outcome(passBlock.value(1).toInt())) {
            case Outcome::AlreadyStored:
                ++tally.alreadyStored;
                continue;
            case Outcome::Arrived:
            case Outcome::Departed:
                ++nextFree;
                break;
            case Outcome::Closed: {
                const PassageFields &p = passages[first + passBlock.value(0).toUInt()];
                closings.push_back({passBlock.value(2).toInt(),
                                    workedTime(passBlock.value(3).toTime(), p.time)});
                break;
            }
            }
            ++tally.added;
        }
        if (passBlock.lastError().isValid())
            fail(passBlock);
        passBlock.finish();
        if (closings.empty())
            continue;

        for (std::size_t i = 0; i < linesPerBlock; ++i) {
            const bool used = i < closings.size();
            closingBlock.addBindValue(used ? QVariant(closings[i].id) : none);
            closingBlock.addBindValue(used ? QVariant(closings[i].worked.hours) : none);
            closingBlock.addBindValue(used ? QVariant(closings[i].worked.minutes) : none);
        }
        exec(closingBlock);
    }
    return tally;
}

Tally writeWithRetries(Database &database, const std::vector<PassageFields> &passages,
                       std::chrono::milliseconds bound)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return inTransaction(database,
                                 [&] { return writePassages(database.connection(), passages); },
                                 bound);
        } catch (const IdConflict &) {
            if (attempt == transferAttempts)
                throw;
        }
    }
}

} // namespace

QString OneLine(const QString &text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

qint32 NextId(QSqlDatabase &db, const QString &counter)
{
    QSqlQuery query(db);
    prepare(query, QStringLiteral("select id from poslednji where naziv = ?"));
    query.addBindValue(counter);
    exec(query);
    if (!query.next()) {
        if (query.lastError().isValid())
            fail(query);
        return 1;
    }
    return query.isNull(0) ? 1 : query.value(0).toInt() + 1;
}

bool TransferLog(const QStringList &paneLines, const QString &databaseName, Database &database,
                 const StatusLog &log, std::chrono::milliseconds bound)
{
    if (databaseName.isEmpty()) {
        log(noDatabaseText);
        return true;
    }
    std::vector<PassageFields> passages;
    for (const QString &line : paneLines) {
        if (!isPassageLine(line))
            continue;
        if (const auto fields = readFields(line))
            passages.push_back(*fields);
        else
            log(setAsideText + line);
    }
    try {
        const Tally tally = passages.empty() ? Tally{} : writeWithRetries(database, passages, bound);
        // The last line of a download is its end marker.
        log(QString::number(std::max<qsizetype>(paneLines.size() - 1, 0)) + transferredText);
        log(tallyText.arg(tally.added).arg(tally.alreadyStored));
        return true;
    } catch (const std::exception &e) {
        log(transferFailedText + OneLine(errorText(e)));
        return false;
    }
}

LogTransfer transferInto(Database &database)
{
    return [&database](const QStringList &lines, const QString &databaseName, const StatusLog &log) {
        return TransferLog(lines, databaseName, database, log);
    };
}
