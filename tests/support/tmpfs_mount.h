#pragma once

#include <QString>

// A small tmpfs mounted on a folder for the life of the object, to fill a
// file system up. Mounting needs root (CI runs as root); where it is not
// allowed, mounted() is false and reason() says why, for a QSKIP.
class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    // Bytes that can still be written.
    qint64 freeBytes() const;
    // Writes a file of zeros that leaves `left` bytes free; false when it
    // could not.
    bool fillUpTo(qint64 left, const QString &name = QStringLiteral("filler"));

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_reason;
};
