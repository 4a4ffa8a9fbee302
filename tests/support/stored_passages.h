#pragma once

#include <QString>
#include <QStringList>

// What the day files and zv_log hold of the record lines the simulated
// terminals handed out (their --served files).

// The lines of the file at `path`, none when there is no such file.
QStringList readLines(const QString &path);
// The record lines of every day file in `folder`: no end markers.
QStringList dayFileRecords(const QString &folder);
// How zv_log shows a passage: an arrival by its user, day, time and key,
// a departure by its user, day and time, closing an arrival or not. Empty
// for a line that is no passage.
QString rowKey(const QString &line);
// The passages zv_log of `database` holds, as rowKey() writes them.
QStringList storedKeys(const QString &database);
// Every passage among `lines` stands in zv_log, and no row stands twice.
// A test function calls it last, or checks QTest::currentTestFailed().
void verifyStoredOnce(const QString &database, const QStringList &lines);
