#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What may travel from the terminal through a journal into the pane, a day
// file and the database: record lines and the end markers of downloads.
// Anything else a journal holds (bytes a failing disk or another program
// put there) is set aside where an operator can look at it.

// "DD.MM.YYYY HH:MM:SS - UserID: N" and printable ASCII after it, as a
// record of the terminal is rendered. The date and time are only checked
// for their form: a terminal with a wrong clock still delivered the record.
bool isRecordLine(const QString &line);

// The line that closes a download: its date and time, then
// ": Nema vise podataka...", and no control character.
bool isEndMarker(const QString &line);

// A record line or an end marker.
bool isIntakeLine(const QString &line);

// `raw` in a form that fits one line of a text file and shows every byte:
// printable ASCII as it is, any other byte as \xNN (and \ as \x5C).
QString visibleBytes(const QByteArray &raw);

// The number the count line of a transfer gives for `lines`: all of them,
// but the end marker of a download when they end with one.
qsizetype transferCount(qsizetype lines, bool endsWithMarker);
qsizetype transferCount(const QStringList &lines);
