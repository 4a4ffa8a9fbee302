/*
 * Writes error and warning lines to standard error. When standard error is the journal's own
 * stream, each line gets a kernel-style priority prefix. errorsGoToJournal decides that once per
 * process, and withPriority applies it to each line.
 */
#include "app/output_channel.h"

#include <QTextStream>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

QString withPriority(Severity severity, const QString &line, bool journal)
{
    if (!journal)
        return line;
    switch (severity) {
    case Severity::Error:
        return QStringLiteral("<3>") + line;
    case Severity::Warning:
        return QStringLiteral("<4>") + line;
    case Severity::Info:
        break;
    }
    // Info leaves the switch and gets "<6>".
    return QStringLiteral("<6>") + line;
}

bool errorsGoToJournal()
{
#ifdef Q_OS_WIN
    return false;
#else
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const qsizetype colon = stream.indexOf(':');
    // A missing variable gives -1 and an empty device part gives 0, so both mean no journal.
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat status = {};
    // For example, "8:1234" matches only when standard error's device is 8 and its inode is 1234.
    return deviceOk && inodeOk && ::fstat(fileno(stderr), &status) == 0
           && qulonglong(status.st_dev) == device && qulonglong(status.st_ino) == inode;
#endif
}

void printError(const QString &line, Severity severity)
{
    // The static is set on the first call, so the environment and the stream are checked once per
    // process.
    static const bool journal = errorsGoToJournal();
    QTextStream(stderr) << withPriority(severity, line, journal) << Qt::endl;
}
