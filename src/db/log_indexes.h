#pragma once

#include "db/fb_client.h"

#include <QString>
#include <functional>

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

// The active ascending indexes of zv_log that serve the lookups, read in a
// short read-only transaction of its own; an empty name where none does.
LogIndexes findLogIndexes(fb::Attachment &attachment);

// Warns once per start and database that the transfer runs without its
// indexes: correct, but slower with every row of history.
void warnOnceWithoutIndexes(const QString &databaseName, const LogIndexes &indexes,
                            const std::function<void(const QString &)> &log);

// The plan clause that makes a lookup on zv_log use `index`; nothing when
// there is no such index, and the optimizer chooses.
QString planOn(const QString &index);
