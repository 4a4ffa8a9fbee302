#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <optional>

// What the log transfer reads back from a record line, and the worked time it
// stores when a departure closes an arrival. Pure: no database, no locale.

// The one function key that makes a passage a departure.
inline constexpr qint32 departureKey = 3;

struct PassageFields
{
    QDate date;
    QTime time;
    qint32 user = 0;
    qint32 key = 0;   // 0 (no key) .. 3

    bool isDeparture() const { return key == departureKey; }
    bool operator==(const PassageFields &other) const = default;
};

struct WorkedTime
{
    int hours = 0;
    int minutes = 0;

    bool operator==(const WorkedTime &other) const = default;
};

// Whether the transfer takes the line at all: only successful passages do.
// Denied and forced passages, unreadable records and the end marker do not.
bool isPassageLine(const QString &line);

// The fields of a record line, the date and time at their fixed positions in
// their fixed forms DD.MM.YYYY and HH:MM:SS, each followed by a blank,
// whatever the system's locale.
// Nothing when a field does not convert: a date or time that does not exist,
// or a user number that is not a 32-bit signed decimal integer.
std::optional<PassageFields> readFields(const QString &line);

// Hours and minutes between two moments of one day, either order. Seconds
// above 30 round up to the next minute.
WorkedTime workedTime(QTime arrival, QTime departure);
