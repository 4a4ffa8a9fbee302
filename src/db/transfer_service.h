#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Takes the lines of a run into the attendance database without holding
// the caller: the work happens where the database's owner lives, and the
// caller hears back through signals on its own thread.
class TransferService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TransferService() override = default;

    // Starts the transfer of `lines` into `databaseName` (empty: no
    // database is set) and returns at once. Status lines come as
    // logMessage(), then exactly one finished(), never inside this call.
    // One transfer at a time: call again only after finished().
    virtual void start(const QStringList &lines, const QString &databaseName) = 0;
    // For a program that stops and cannot wait for a server that does not
    // answer: gives up the transfer under way as soon as it can, and the
    // database is not used again. finished() still comes, failed, and what
    // was not committed is the caller's to transfer again at its next start.
    virtual void abandon() {}

Q_SIGNALS:
    // A status-log message, without the date and time.
    void logMessage(const QString &text);
    // `ok`: every passage is in the database, or no database is set.
    // Otherwise `reason` is the failure's text, one line.
    void finished(bool ok, const QString &reason);
};
