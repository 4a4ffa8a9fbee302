/*
 * Compares the record lines the terminals handed out with the rows of zv_log by turning both into
 * the same key text. rowKey builds the key from a line, and storedKeys builds it in SQL by
 * concatenation. verifyStoredOnce removes duplicates from the keys of the lines, sorts both lists
 * and compares them. A row stored twice leaves the stored list longer, so the comparison fails.
 */
#include "support/stored_passages.h"

#include "dayfile/dayfile.h"
#include "db/record_fields.h"
#include "support/firebird_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

QStringList readLines(const QString &path)
{
    return QFile::exists(path) ? readDayFile(path) : QStringList();
}

QStringList dayFileRecords(const QString &folder)
{
    QStringList records;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files))
        for (const QString &line : readDayFile(QDir(folder).filePath(name)))
            if (readFields(line))
                records << line;
    return records;
}

QString rowKey(const QString &line)
{
    const std::optional<PassageFields> fields = readFields(line);
    if (!isPassageLine(line) || !fields)
        return {};
    // Time is cut to HH:mm:ss to match the first 8 characters of vreme_in and vreme_out in
    // storedKeys.
    const QString common = QStringLiteral("%1|%2|%3").arg(fields->user)
                               .arg(fields->date.toString(Qt::ISODate), fields->time.toString(u"HH:mm:ss"));
    // A departure key carries no key field, just as the second select has no fkey.
    return fields->isDeparture() ? QStringLiteral("D|") + common
                                 : QStringLiteral("A|%1|%2").arg(common).arg(fields->key);
}

QStringList storedKeys(const QString &database)
{
    return fbtest::isqlValues(database, QStringLiteral(
        "select 'A|' || zapid || '|' || datum_in || '|' || substring(vreme_in from 1 for 8) "
        "|| '|' || fkey as k from zv_log where datum_in is not null "
        "union all "
        "select 'D|' || zapid || '|' || datum_out || '|' || substring(vreme_out from 1 for 8) "
        "from zv_log where datum_out is not null;"));
}

void verifyStoredOnce(const QString &database, const QStringList &lines)
{
    QStringList expected;
    for (const QString &line : lines)
        if (const QString key = rowKey(line); !key.isEmpty() && !expected.contains(key))
            expected << key;
    // Without any passage among the lines, an empty table would match and the test would pass
    // vacuously.
    QVERIFY(!expected.isEmpty());
    QStringList stored = storedKeys(database);
    expected.sort();
    stored.sort();
    QCOMPARE(stored, expected);
}
