#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class Prompts;
class Registry;

// The collector's one connection to the attendance database.
inline const QString kConnectionName = QStringLiteral("Baza");

// The owner of one connection to the attendance database, which both
// programs hold for as long as they run. It alone opens the connection,
// opens it again on the same path (after the watchdog cut it), registers
// the database events the program listens for, and closes it. Operations
// borrow the connection through connection(), in a short transaction each
// (inTransaction), and never open or close it themselves.
class Database : public QObject
{
    Q_OBJECT

public:
    // Adds the connection `name` with the Firebird driver. Logins read the
    // server name and the password from `registry`, and ask through
    // `prompts` while no server name is stored. Nothing is opened yet.
    Database(Registry &registry, Prompts &prompts, const QString &name = kConnectionName,
             QObject *parent = nullptr);
    // Closes the connection and removes it.
    ~Database() override;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Throws ZvError when the Firebird driver is not installed; then every
    // open fails too.
    void requireDriver() const;

    // Opens the connection on `path` as SYSDBA with the stored password,
    // closing it first when it is open; a failure leaves it closed. The path
    // goes to the client library as given: a file for the embedded engine,
    // or "host:path" / "host/port:path" through a server. Every open waits
    // kConnectBound at most, and refuses a server older than the transfer
    // needs. Throws ZvError with the server's error text.
    void open(const QString &path);
    // Opens the connection again on the path and login of the last open,
    // as one that was cut; false when that failed, and the connection stays
    // closed until the next open or reopen.
    bool reopen();
    // Before an operation: when the connection was lost (a server restart,
    // a network that dropped, a cut) or is closed, opens it again on the
    // path and login of the last open. True when it did. Throws ZvError with
    // the reason when that fails, Text::DatabaseClosed before the first open.
    bool reopenIfLost();
    // Closes the connection. Nothing is held open in a transaction between
    // operations, so there is nothing to commit first.
    void close();
    // Closes the connection and makes `path` the one the next reopen opens,
    // with the login of the last open: after an open on a trial path
    // failed, the program goes back to its own database as after any lost
    // connection, not to the path that failed.
    void closeOn(const QString &path);

    bool isOpen() const;
    // What the last open was given; empty before the first.
    const QString &path() const { return m_path; }
    // The connection the operations run on, open or not.
    QSqlDatabase &connection() { return m_db; }

    // The database events to listen for: registered with the server now
    // when the connection is open, and again after every open and reopen.
    // Each one the server posts is signalled as eventPosted.
    void setEventNames(const QStringList &names);
    const QStringList &eventNames() const { return m_eventNames; }

Q_SIGNALS:
    void eventPosted(const QString &name);

private:
    void registerEvents();
    void openAgain();

    Registry &m_registry;
    Prompts &m_prompts;
    const QString m_name;
    QSqlDatabase m_db;
    QString m_path;
    QStringList m_eventNames;
};
