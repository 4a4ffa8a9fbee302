#include "db/log_indexes.h"

#include "core/texts.h"

#include <map>
#include <mutex>
#include <set>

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

void warnOnceWithoutIndexes(const QString &databaseName, const LogIndexes &indexes,
                            const std::function<void(const QString &)> &log)
{
    if (indexes.complete())
        return;
    // Transfers of several connections may run at once, each on its thread.
    static std::mutex guard;
    static std::set<QString> warned;
    bool first = false;
    {
        const std::lock_guard lock(guard);
        first = warned.insert(databaseName).second;
    }
    if (first)
        log(operatorText(Text::IndexesMissing));
}

QString planOn(const QString &index)
{
    if (index.isEmpty())
        return {};
    return QStringLiteral(" plan (zv_log index (\"%1\"))")
        .arg(QString(index).replace(u'"', QStringLiteral("\"\"")));
}
