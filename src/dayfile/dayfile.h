#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

// The day file: every line the collector puts into the data pane, kept on
// disk under the day's name so that a failed transfer can be loaded and
// pushed into the database again.

// 2024_3_5.txt for 5 March 2024: no leading zeros.
QString dayFileName(const QDate &day);

// A day file's lines, and how many bytes after a NUL were left out.
struct DayText
{
    QStringList lines;
    qsizetype ignoredBytes = 0;
};

// The lines of a day file's bytes. CR, LF and CRLF each end a line, a break
// at the very end adds no line, and a NUL ends the text: what follows it is
// counted in ignoredBytes.
DayText splitDayText(const QByteArray &bytes);

// What a day file holds for `lines`: each line in Latin-1 and ended by CRLF.
QByteArray dayFileBytes(const QStringList &lines);

// The text of the file at `path`. A file that is missing or cannot be read
// raises ZvError "Cannot open file \"<full path>\". <reason>".
DayText readDayText(const QString &path);
QStringList readDayFile(const QString &path);

// The status line of a load whose file held a NUL, or an empty text.
QString ignoredBytesLine(qsizetype ignoredBytes);

struct SaveResult
{
    bool saved;
    QString name;         // bare file name, no folder
    QString statusLine;   // "Log zapamcen u fajl: <name>" or "Log NIJE ..."
};

// Several collectors may share one folder; each append waits this long at
// most for the others' appends to the same day file.
inline constexpr std::chrono::milliseconds kDayFileLockBound{5000};

// Lets the caller keep track of which lines reached the disk. Both run
// while the append holds the day file's lock.
struct AppendHooks
{
    // Before any byte is written: the file's name and the offset at which
    // the first line will start. An exception stops the save: nothing is
    // written, and the save reports it did not save.
    std::function<void(const QString &name, qint64 firstLineOffset)> beforeWrite;
    // Once every line is on the disk.
    std::function<void()> afterSync;
};

// Appends `lines` to the day file of `today` in `folder`, after the bytes
// already there, which are never rewritten: a damaged byte or a NUL in the
// file costs nothing. When the file does not end with a line break, one is
// written first. Appends by several processes take turns on a lock of the
// day file itself, waited for at most `lockBound`; the system drops it with
// a process that dies holding it. The lines are
// synced to the disk before the save reports success; a write that fails
// half-way is cut back off, so a failure leaves the file as it was. Only
// an existing file that cannot be read raises (ZvError, as readDayFile),
// and then nothing is written.
SaveResult saveDayFile(const QString &folder, const QDate &today, const QStringList &lines,
                       const AppendHooks &hooks = {},
                       std::chrono::milliseconds lockBound = kDayFileLockBound);

// Replaces the file at `path` with `lines` in the day files' form, through
// a temporary file beside it that is flushed and then renamed, so a failure
// leaves the old file whole. A failure raises a ZvError of the file kind
// whose text is the system's reason.
void writeDayLines(const QString &path, const QStringList &lines);

// The bytes `lines` take in a day file.
qint64 dayTextSize(const QStringList &lines);

// Why the day file of `today` in `folder`, when it exists, cannot take an
// append, naming the folder; an empty text when it can.
QString dayFileUnwritable(const QString &folder, const QDate &today);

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
