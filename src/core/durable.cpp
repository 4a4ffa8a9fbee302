#include "core/durable.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <algorithm>

#include <QDeadlineTimer>
#include <QThread>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

namespace {

// Between two tries for a lock that another process holds for the few
// milliseconds of an append.
constexpr std::chrono::milliseconds kLockRetry{10};

bool tryLock(QFileDevice &file)
{
#ifdef Q_OS_WIN
    OVERLAPPED whole = {};
    return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle())),
                        LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                        &whole);
#else
    return ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
#endif
}

} // namespace

bool syncToDisk(QFileDevice &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return ::_commit(file.handle()) == 0;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

bool truncateDurably(QFileDevice &file, qint64 size)
{
    return file.flush() && file.resize(size) && syncToDisk(file);
}

bool lockExclusively(QFileDevice &file, std::chrono::milliseconds bound)
{
    // The system offers no bounded wait for this lock: try, and sleep a
    // little between tries, until the bound has passed.
    const QDeadlineTimer deadline(bound);
    for (;;) {
        if (tryLock(file))
            return true;
        if (deadline.hasExpired())
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline.remainingTimeAsDuration());
        QThread::msleep(static_cast<unsigned long>(std::min(kLockRetry, left).count()) + 1);
    }
}

bool openPrivate(QFile &file, QIODevice::OpenMode mode)
{
    return file.open(mode, kPrivateFileMode);
}

bool openPrivate(QSaveFile &file)
{
    const QFileInfo target(file.fileName());
    const QFileDevice::Permissions mode =
        target.exists() ? target.permissions() & kPrivateFileMode : kPrivateFileMode;
    // The save file takes over the target's permissions as it opens; the
    // temporary file it writes becomes the target, so its mode is the one
    // that stays.
    return file.open(QIODevice::WriteOnly) && file.setPermissions(mode);
}

QString systemReason(int code)
{
    QString reason = QString::fromLocal8Bit(std::strerror(code));
    const char *name = nullptr;
    switch (code) {
    case ENOSPC: name = "ENOSPC"; break;
#ifdef EDQUOT
    case EDQUOT: name = "EDQUOT"; break;
#endif
    case EFBIG: name = "EFBIG"; break;
    case EIO: name = "EIO"; break;
    case EROFS: name = "EROFS"; break;
    case EACCES: name = "EACCES"; break;
    default: break;
    }
    if (name)
        reason += QStringLiteral(" (") + QLatin1String(name) + u')';
    return reason;
}

bool writeDurablyAt(QFileDevice &file, qint64 offset, const QByteArray &bytes, QString &reason)
{
#ifdef Q_OS_WIN
    if (!file.flush() || !file.seek(offset) || file.write(bytes) != bytes.size()
        || !syncToDisk(file)) {
        reason = file.errorString();
        return false;
    }
    return true;
#else
    if (!file.flush()) {
        reason = file.errorString();
        return false;
    }
    const int fd = file.handle();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                   off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that took nothing and gave no reason is a full device.
            reason = systemReason(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    if (::fdatasync(fd) != 0) {
        reason = systemReason(errno);
        return false;
    }
    return true;
#endif
}
