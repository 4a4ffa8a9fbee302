#include "db/transfer_sql.h"

#include <QStringList>

namespace {

// One passage per call of `pass`, in line order, so each line sees what the
// lines before it wrote. A slot whose user is null is padding. A departure
// closes its arrival with one update of all four columns, the worked time
// worked out here as workedTime() does: the span to the millisecond, its
// seconds above 30 rounding up to the next minute. The update finds the row
// by the key the lookup returned, which stays valid within the transaction,
// instead of walking the primary key's index again: on ten million rows
// that index is a level or two deeper than on a day's rows. IDs come from
// the block the transfer reserved: `id` is the next free one.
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

} // namespace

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

// A missing counter row is made; other programs that take the counter plus
// one go on past the block.
QString reserveIdsSql()
{
    return QStringLiteral(R"(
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
}
