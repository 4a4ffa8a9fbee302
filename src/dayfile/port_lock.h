#pragma once

#include <QFile>
#include <QString>

#include <chrono>

// The claim of one process on a port's journal: an exclusive lock on a
// file beside it, which the system drops with the process however that
// ends. The journal itself is replaced by renames, which would take a lock
// on it along with the old file; the lock file is never replaced or
// removed, so two processes always meet on the same one.
//
// The holder writes its process id into the file, for the message that
// tells a second collector on the port who has it.
class PortLock
{
public:
    explicit PortLock(const QString &journalPath);

    // Takes the lock, waiting at most `bound` for a holder to let go; false
    // when another process holds it, or the file cannot be made.
    bool take(std::chrono::milliseconds bound);
    bool held() const { return m_held; }
    void release();
    // The process id that the holder wrote, or an empty text.
    QString holder() const;

private:
    QFile m_file;
    bool m_held = false;
};

// The lock file of the journal at `journalPath`.
QString portLockPath(const QString &journalPath);
