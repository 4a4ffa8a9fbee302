#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

// The day file: every line the collector puts into the data pane, kept on
// disk under the day's name so that a failed transfer can be loaded and
// pushed into the database again.

// 2024_3_5.txt for 5 March 2024: no leading zeros.
QString dayFileName(const QDate &day);

// The lines of a day file's bytes. CR, LF and CRLF each end a line, a break
// at the very end adds no line, and a NUL ends the text.
QStringList splitDayText(const QByteArray &bytes);

// The lines of the file at `path`. A file that is missing or cannot be read
// raises ZvError "Cannot open file \"<full path>\". <reason>".
QStringList readDayFile(const QString &path);

struct SaveResult
{
    bool saved;
    QString name;         // bare file name, no folder
    QString statusLine;   // "Log zapamcen u fajl: <name>" or "Log NIJE ..."
};

// Called once the new contents are written to the temporary file and
// before it replaces the day file, so a test can stop a save there.
using BeforeReplace = std::function<void()>;

// Replaces the file at `path` with `lines` in the day files' form, through
// a temporary file beside it that is flushed and then renamed, so a failure
// leaves the old file whole. Gives the reason of a failure, or an empty text.
QString writeDayLines(const QString &path, const QStringList &lines,
                      const BeforeReplace &beforeReplace = {});

// Appends the pane's lines to the day file of `today` in `folder`. The file
// is replaced whole or not at all, so a crash or a full disk never costs the
// lines it held. A write that fails gives saved == false; only an existing
// file that cannot be read raises (ZvError, as readDayFile) and then nothing
// is written.
SaveResult saveDayFile(const QString &folder, const QDate &today,
                       const QStringList &paneLines,
                       const BeforeReplace &beforeReplace = {});

// The file of the lines a transfer set aside on `day`, beside its day file:
// 2024_3_5.preskoceno.txt sorts right next to 2024_3_5.txt, and is no day
// file's name.
QString setAsideFileName(const QDate &day);

// Appends `lines` to the set-aside file of `today` in `folder`, as
// saveDayFile does to the day file, leaving out the lines it holds already;
// the status line names the file.
SaveResult saveSetAsideLines(const QString &folder, const QDate &today,
                             const QStringList &lines);

// Where day files go: the LogFolder setting when set, else the working
// directory.
QString dayFileFolder(const QString &folderSetting);

// "Ucitan log :" and the chosen file's full path.
QString loadedStatusLine(const QString &path);
