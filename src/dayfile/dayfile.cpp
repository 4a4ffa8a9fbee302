#include "dayfile/dayfile.h"

#include "core/error.h"
#include "core/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

// Day files are read and written as Latin-1: each byte is one character and
// back, so the old lines of a file are rewritten byte for byte whatever code
// page wrote them. Record lines are plain ASCII, which Latin-1 keeps as it is.

namespace {

QString fullNativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

ZvError cannotOpen(const QString &path, const QString &reason)
{
    return ZvError(QStringLiteral("Cannot open file \"%1\". %2").arg(fullNativePath(path), reason));
}

// A file that no one may write stays as it is for everybody, the
// administrator included, as whoever marked it read-only expects.
bool markedReadOnly(const QString &path)
{
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return QFileInfo::exists(path) && !(QFile::permissions(path) & anyWrite);
}

QByteArray dayText(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

} // namespace

QString writeDayLines(const QString &path, const QStringList &lines,
                      const BeforeReplace &beforeReplace)
{
    const QByteArray bytes = dayText(lines);
    QSaveFile file(path);
    // Writing in place would truncate the old file first; without a
    // temporary file next to it the save fails instead.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (beforeReplace)
        beforeReplace();
    if (!file.commit())   // fsync, then rename over the old file
        return file.errorString();
    return {};
}

QString dayFileName(const QDate &day)
{
    return QStringLiteral("%1_%2_%3.txt").arg(day.year()).arg(day.month()).arg(day.day());
}

QStringList splitDayText(const QByteArray &bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    const qsizetype end = nul < 0 ? bytes.size() : nul;

    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines += QString::fromLatin1(bytes.constData() + start, i - start);
        if (c == '\r' && i + 1 < end && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < end)
        lines += QString::fromLatin1(bytes.constData() + start, end - start);
    return lines;
}

QStringList readDayFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannotOpen(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw cannotOpen(path, file.errorString());
    return splitDayText(bytes);
}

namespace {

enum class Repeats { Kept, Skipped };

// Appends `added` to the file `name` in `folder`, replacing it whole.
bool appendLines(const QString &folder, const QString &name, const QStringList &added,
                 const BeforeReplace &beforeReplace, Repeats repeats = Repeats::Kept)
{
    const QString path = QDir(folder).filePath(name);
    QStringList lines;
    if (QFileInfo::exists(path))
        lines = readDayFile(path);
    if (repeats == Repeats::Kept) {
        lines += added;
    } else {
        QSet<QString> present(lines.cbegin(), lines.cend());
        for (const QString &line : added) {
            if (!present.contains(line)) {
                present.insert(line);
                lines << line;
            }
        }
    }
    return !markedReadOnly(path) && writeDayLines(path, lines, beforeReplace).isEmpty();
}

} // namespace

SaveResult saveDayFile(const QString &folder, const QDate &today,
                       const QStringList &paneLines, const BeforeReplace &beforeReplace)
{
    const QString name = dayFileName(today);
    const bool saved = appendLines(folder, name, paneLines, beforeReplace);
    return {saved, name, operatorText(saved ? Text::DayFileSaved : Text::DayFileNotSaved) + name};
}

QString setAsideFileName(const QDate &day)
{
    return QStringLiteral("%1_%2_%3.preskoceno.txt").arg(day.year()).arg(day.month()).arg(day.day());
}

SaveResult saveSetAsideLines(const QString &folder, const QDate &today, const QStringList &lines)
{
    const QString name = setAsideFileName(today);
    // The same day file pushed twice sets the same lines aside twice.
    const bool saved = appendLines(folder, name, lines, {}, Repeats::Skipped);
    return {saved, name,
            operatorText(saved ? Text::SetAsideSaved : Text::SetAsideNotSaved) + name};
}

QString dayFileFolder(const QString &folderSetting)
{
    return folderSetting.isEmpty() ? QDir::currentPath() : folderSetting;
}

QString loadedStatusLine(const QString &path)
{
    return operatorText(Text::DayFileLoaded) + fullNativePath(path);
}
