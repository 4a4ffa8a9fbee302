/*
 * Mounts a tmpfs of a given size on a folder and keeps the errno text when the mount is refused.
 * The mount is undone when the object is destroyed. freeBytes asks statvfs how much space is left,
 * and fillUpTo appends zero blocks until that space is down to the requested amount.
 */
#include "support/tmpfs_mount.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

TmpfsMount::TmpfsMount(const QString &folder, qint64 bytes)
    : m_folder(folder)
{
    // The mount point must exist before mount() is called.
    QDir().mkpath(folder);
    // Passing 1048576 gives "size=1048576,mode=0755".
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0) {
        m_mounted = true;
    } else {
        m_reason = QStringLiteral("mounting a tmpfs is not allowed here (%1); the test needs root")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

TmpfsMount::~TmpfsMount()
{
    if (!m_mounted)
        return;
    // A file still open in a test that failed keeps it busy; it goes once
    // that closes.
    if (::umount(QFile::encodeName(m_folder).constData()) != 0)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

qint64 TmpfsMount::freeBytes() const
{
    struct statvfs fs {};
    // Returns -1 when statvfs fails. In fillUpTo, that ends the loop for any left of 0 or more.
    if (::statvfs(QFile::encodeName(m_folder).constData(), &fs) != 0)
        return -1;
    // Free blocks available to an unprivileged user, times the fragment size.
    return qint64(fs.f_bavail) * qint64(fs.f_frsize);
}

bool TmpfsMount::fillUpTo(qint64 left, const QString &name)
{
    QFile filler(QDir(m_folder).filePath(name));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray block(4096, '\0');
    while (freeBytes() > left) {
        // The last write covers only the gap. For example, with 5000 free and 2000 to leave, the
        // write is 3000 bytes.
        const qint64 size = std::min<qint64>(block.size(), freeBytes() - left);
        // A short write or failed flush, as on a full file system, ends the loop, and the check
        // below decides.
        if (filler.write(block.constData(), size) != size || !filler.flush())
            break;
    }
    // Free space may not fall by exactly the bytes written, so landing within one block above left
    // counts as success.
    return freeBytes() <= left + 4096;
}
