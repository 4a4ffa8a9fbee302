#include "dayfile/dayfile.h"

#include "core/durable.h"
#include "core/error.h"
#include "core/texts.h"
#include "dayfile/day_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <optional>

// Day files are read and written as Latin-1: each byte is one character and
// back, whatever code page wrote them. Record lines are plain ASCII, which
// Latin-1 keeps as it is.

namespace {

QString fullNativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

ZvError cannotOpen(const QString &path, const QString &reason)
{
    return ZvError(Text::CannotOpenFile, {fullNativePath(path), reason});
}

// A file that no one may write stays as it is for everybody, the
// administrator included, as whoever marked it read-only expects.
bool markedReadOnly(const QString &path)
{
    constexpr auto anyWrite = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return QFileInfo::exists(path) && !(QFile::permissions(path) & anyWrite);
}

} // namespace

QByteArray dayFileBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

void writeDayLines(const QString &path, const QStringList &lines)
{
    const QByteArray bytes = dayFileBytes(lines);
    QSaveFile file(path);
    // Writing in place would truncate the old file first; without a
    // temporary file next to it the save fails instead.
    file.setDirectWriteFallback(false);
    if (!openPrivate(file) || file.write(bytes) != bytes.size() || !file.flush())
        throw ZvError(ErrorKind::File, file.errorString());
    if (!file.commit())   // fsync, then rename over the old file
        throw ZvError(ErrorKind::File, file.errorString());
}

QString dayFileName(const QDate &day)
{
    return QStringLiteral("%1_%2_%3.txt").arg(day.year()).arg(day.month()).arg(day.day());
}

DayText splitDayText(const QByteArray &bytes)
{
    DayText text;
    DayLineSplitter splitter;
    splitter.feed(bytes.constData(), bytes.size(), text.lines);
    splitter.finish(text.lines);
    text.ignoredBytes = splitter.ignoredBytes();
    return text;
}

DayText readDayText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw cannotOpen(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw cannotOpen(path, file.errorString());
    return splitDayText(bytes);
}

QStringList readDayFile(const QString &path)
{
    return readDayText(path).lines;
}

QString ignoredBytesLine(qsizetype ignoredBytes)
{
    if (ignoredBytes == 0)
        return {};
    return operatorText(Text::NulIgnored) + QString::number(ignoredBytes);
}

qint64 dayTextSize(const QStringList &lines)
{
    qint64 size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    return size;
}

namespace {

// The last byte of an open file, or nothing when it is empty.
std::optional<char> lastByte(QFile &file, qint64 size)
{
    char byte = 0;
    if (size == 0)
        return std::nullopt;
    if (!file.seek(size - 1) || file.read(&byte, 1) != 1)
        throw cannotOpen(file.fileName(), file.errorString());
    return byte;
}

// Empty when the lines are on the disk, else why not.
QString appendUnderLock(QFile &file, const QStringList &lines, QFile *reader,
                        const AppendHooks &hooks)
{
    const qint64 size = file.size();
    QByteArray bytes;
    if (!lines.isEmpty() && reader) {
        const std::optional<char> last = lastByte(*reader, size);
        if (last && *last != '\n' && *last != '\r')
            bytes = "\r\n";
    }
    if (hooks.beforeWrite)
        hooks.beforeWrite(file.fileName(), size + bytes.size());
    bytes += dayFileBytes(lines);
    if (bytes.isEmpty())
        return {};
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        const QString reason = file.errorString();
        // Whatever part went out is taken back: a half line would stand
        // in front of the next save's first line.
        truncateDurably(file, size);
        return reason;
    }
    if (hooks.afterSync)
        hooks.afterSync();
    return {};
}

} // namespace

namespace {

// Appends `lines` to the file `name` in `folder` as saveDayFile does; the
// status line is one of the two texts and the name, and why it failed.
SaveResult appendToFile(const QString &folder, const QString &name, const QStringList &lines,
                        const AppendHooks &hooks, std::chrono::milliseconds lockBound,
                        Text savedText, Text notSavedText)
{
    const QString path = QDir(folder).filePath(name);
    const auto result = [&](const QString &failure) {
        if (failure.isEmpty())
            return SaveResult{true, name, operatorText(savedText) + name};
        return SaveResult{false, name,
                          operatorText(notSavedText) + name + QStringLiteral(" (") + failure + u')'};
    };

    // The last byte decides whether a line break goes first; a file that
    // cannot be read raises before anything is written.
    std::optional<QFile> reader;
    if (QFileInfo::exists(path)) {
        reader.emplace(path);
        if (!reader->open(QIODevice::ReadOnly))
            throw cannotOpen(path, reader->errorString());
        char probe = 0;
        if (reader->size() > 0 && reader->read(&probe, 1) != 1)
            throw cannotOpen(path, reader->errorString());
        if (markedReadOnly(path))
            return result(operatorText(Text::FileMarkedReadOnly));
    }

    // Appends by several collectors take turns on the file's own lock,
    // which the system drops with a process that dies holding it.
    QFile file(path);
    if (!openPrivate(file, QIODevice::WriteOnly | QIODevice::Append))
        return result(file.errorString());
    if (!lockExclusively(file, lockBound))
        return result(operatorText(Text::FileLockTimedOut));
    if (!reader) {
        reader.emplace(path);
        if (!reader->open(QIODevice::ReadOnly))
            return result(reader->errorString());
    }
    try {
        return result(appendUnderLock(file, lines, &*reader, hooks));
    } catch (const ZvError &e) {
        return result(e.text());
    }
}

} // namespace

SaveResult saveDayFile(const QString &folder, const QDate &today, const QStringList &lines,
                       const AppendHooks &hooks, std::chrono::milliseconds lockBound)
{
    return appendToFile(folder, dayFileName(today), lines, hooks, lockBound, Text::DayFileSaved,
                        Text::DayFileNotSaved);
}

QString setAsideFileName(const QDate &day)
{
    return QStringLiteral("%1_%2_%3.preskoceno.txt").arg(day.year()).arg(day.month()).arg(day.day());
}

SaveResult saveSetAsideLines(const QString &folder, const QDate &today, const QStringList &lines)
{
    const QString name = setAsideFileName(today);
    const QString path = QDir(folder).filePath(name);
    // The same day file pushed twice sets the same lines aside twice; the
    // file keeps each once.
    QSet<QString> present;
    if (QFileInfo::exists(path)) {
        const QStringList stored = readDayFile(path);
        present = QSet<QString>(stored.cbegin(), stored.cend());
    }
    QStringList fresh;
    for (const QString &line : lines) {
        if (!present.contains(line)) {
            present.insert(line);
            fresh << line;
        }
    }
    return appendToFile(folder, name, fresh, {}, kDayFileLockBound, Text::SetAsideSaved,
                        Text::SetAsideNotSaved);
}

QString dayFileUnwritable(const QString &folder, const QDate &today)
{
    const QString path = QDir(folder).filePath(dayFileName(today));
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (markedReadOnly(path) || !file.open(QIODevice::WriteOnly | QIODevice::Append))
        return operatorText(Text::FolderNotWritable) + fullNativePath(folder) + QStringLiteral(" (")
               + (file.error() == QFileDevice::NoError ? QStringLiteral("%1: read-only").arg(file.fileName())
                                                      : file.errorString())
               + u')';
    return {};
}

QString dayFileFolder(const QString &folderSetting)
{
    return folderSetting.isEmpty() ? QDir::currentPath() : folderSetting;
}

QString loadedStatusLine(const QString &path)
{
    return operatorText(Text::DayFileLoaded) + fullNativePath(path);
}
