#pragma once

#include "core/texts.h"
#include "db/db_watchdog.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>

class Connection;

// Another workstation asks for the terminal's log by posting a database
// event; the collector answers with a row in `event` once the log is in
// the database.
inline const QString fetchRequestedText = operatorText(Text::FetchRequested);
inline const QString fetchAnsweredText = operatorText(Text::FetchAnswered);
// The name of the answer row; the spelling is what the asking programs
// look for.
inline const QString fetchedEventName = QStringLiteral("ZV_LOG_FECHED");
inline const QString answerFailedText = operatorText(Text::FetchAnswerFailed);
// Who wrote the answer row.
inline const QString answerRemark = QStringLiteral("SYSDBA");

// Two collectors answering at one moment both take the same next eventid;
// the later one starts over with a fresh one this many times in all.
inline constexpr int answerAttempts = 5;

// The event names of the `Events` setting: comma-separated, blanks around
// a name ignored, empty names and repeats dropped.
QStringList eventNamesOf(const QString &setting);

// Writes the answer row into `event`: the largest eventid plus 1 (1 on an
// empty table), "ZV_LOG_FECHED", `now` as a timestamp and "SYSDBA", in a
// short transaction of its own that is committed at once, so the asking
// workstation sees it without waiting for anything else. When the largest
// eventid cannot be read nothing is inserted. Throws ZvError with the
// server's text on failure; `database` must be open.
void answerFetch(Connection &database, const QDateTime &now,
                 std::chrono::milliseconds bound = kDatabaseOperationBound);
