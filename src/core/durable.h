#pragma once

#include <QFileDevice>
#include <QIODevice>
#include <QtGlobal>

#include <chrono>

class QFile;
class QSaveFile;
class QByteArray;
class QFileDevice;
class QString;

// Pushes what was written to `file` down to the disk, so a power cut after
// the call cannot take it back. Data only: the size is part of it, the
// access times are not. False when the system refused.
bool syncToDisk(QFileDevice &file);

// Cuts an open file back to `size` bytes and syncs it; false on failure.
bool truncateDurably(QFileDevice &file, qint64 size);

// Takes an exclusive lock on an open file, shared by every process that
// asks for it, waiting at most `bound` for another holder. The lock ends
// when the file is closed, and with the process that holds it, however
// that ends: a crash leaves nothing behind that blocks the next one.
bool lockExclusively(QFileDevice &file, std::chrono::milliseconds bound);

// Files that hold passages or settings (day files, journals, the set-aside
// file, the settings files) are read by the owner and its group only,
// whatever the process's umask: rw-r-----.
inline constexpr QFileDevice::Permissions kPrivateFileMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;

// Opens `file` as QFile::open does; a file it creates gets kPrivateFileMode.
bool openPrivate(QFile &file, QIODevice::OpenMode mode);

// Opens `file` for writing. Its new content replaces `file`'s target with
// the target's permissions less those beyond kPrivateFileMode, or with
// kPrivateFileMode when there is no target yet.
bool openPrivate(QSaveFile &file);
// The system's words for the failure `code` (an errno value), with the
// name of the codes an operator acts on told as well: "No space left on
// device (ENOSPC)", never a bare number or "Unknown error".
QString systemReason(int code);

// Writes `bytes` at `offset` of an open file, past Qt's buffer, and syncs
// them. On failure `reason` holds the system's words for it; a part of the
// bytes may have reached the file.
bool writeDurablyAt(QFileDevice &file, qint64 offset, const QByteArray &bytes, QString &reason);
