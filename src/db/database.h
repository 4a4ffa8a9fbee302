#pragma once

#include "db/db_watchdog.h"
#include "db/fb_client.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

class Prompts;
class Registry;

namespace fb {
class EventChannel;
}

// The owner of one connection to the attendance database, which both
// programs hold for as long as they run. It alone attaches, attaches again
// on the same path (after the watchdog cut the connection or the server
// went away), listens for the database events the program wants, and
// detaches. Operations borrow the attachment, in a short transaction each
// (inTransaction), and never open or close it themselves.
class Database : public QObject
{
    Q_OBJECT

public:
    // Logins read the server name and the password from `registry`, and
    // ask through `prompts` while no server name is stored. Nothing is
    // opened yet.
    Database(Registry &registry, Prompts &prompts, QObject *parent = nullptr);
    // Stops listening, then detaches.
    ~Database() override;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the connection on `path` as SYSDBA with the stored password,
    // closing it first when it is open; a failure leaves it closed. Every
    // open waits kConnectBound at most, and refuses a server older than the
    // transfer needs. Throws ZvError with the server's error text.
    void open(const QString &path);
    // Before an operation: when the connection was lost (a server restart,
    // a network that dropped, a cut) or is closed, opens it again on the
    // path and login of the last open. True when it did. Throws ZvError with
    // the reason when that fails, Text::DatabaseClosed before the first open.
    bool reopenIfLost();
    // Stops listening and closes the connection. Nothing is held open in a
    // transaction between operations, so there is nothing to commit first.
    void close();
    // Closes the connection and makes `path` the one the next reopen opens,
    // with the login of the last open: after an open on a trial path
    // failed, the program goes back to its own database as after any lost
    // connection, not to the path that failed.
    void closeOn(const QString &path);

    bool isOpen() const { return m_attachment.isOpen(); }
    // What the last open was given; empty before the first.
    const QString &path() const { return m_login.path; }
    // The attachment the operations run on, open or not.
    fb::Attachment &attachment() { return m_attachment; }

    // The database events to listen for: listened for now when the
    // connection is open, and again after every open and reopen. Each one
    // the server posts is signalled as eventPosted, from the event loop of
    // this object's thread.
    void setEventNames(const QStringList &names);
    const QStringList &eventNames() const { return m_eventNames; }
    // Whether the server confirmed the listening: from then on no posting
    // of the names is missed while the connection lasts.
    bool isListening() const;

    // After an operation on the attachment failed: a connection that the
    // watch cut or that the server dropped is closed, so the next operation
    // opens it again within its own bound.
    void dropIfLost(const fb::Watchdog::Watch &watch, const fb::Error *failure);

Q_SIGNALS:
    void eventPosted(const QString &name);
    // The server confirmed the listening (isListening()).
    void listening();

private:
    void attach();
    void listen();
    void stopListening();

    Registry &m_registry;
    Prompts &m_prompts;
    fb::Login m_login;
    QStringList m_eventNames;
    fb::Attachment m_attachment;
    // Declared after the attachment: it ends first.
    std::unique_ptr<fb::EventChannel> m_events;
};

// After `failure` inside a transaction on `database`: ends the watch (the
// transaction has been rolled back by then, after its watch was held back),
// closes a connection that was lost, and throws `failure`, or
// Text::DatabaseNotResponding when the watch cancelled the operation.
[[noreturn]] void abandonTransaction(Database &database, fb::Watchdog::Watch &watch,
                                     std::exception_ptr failure);

// The transaction of a short operation: read committed, writing, waiting
// kLockWait at most for a row another client holds.
inline const fb::TransactionOptions kShortTransaction{
    fb::TransactionOptions::Isolation::ReadCommitted, false, kLockWait};

// Runs `work(transaction)` in a short transaction of its own: committed
// when `work` returns, rolled back when it throws. Nothing stays open
// between operations, so a collector left running for days never holds
// back the server's garbage collection for the other workstations. A
// connection that was lost is opened again first (Database::reopenIfLost).
// A statement still running when `bound` has passed is cancelled, and the
// transaction fails with Text::DatabaseNotResponding; if the cancel is not
// answered within `grace`, the connection is cut, and the next operation
// opens it again.
template <typename Work>
auto inTransaction(Database &database, Work &&work,
                   std::chrono::milliseconds bound = kDatabaseOperationBound,
                   std::chrono::milliseconds grace = kCancelGrace,
                   const fb::TransactionOptions &options = kShortTransaction)
    -> decltype(work(std::declval<fb::Transaction &>()))
{
    database.reopenIfLost();
    fb::Attachment &attachment = database.attachment();
    fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(attachment.handle(), bound, grace);
    try {
        fb::Transaction transaction(attachment, options);
        if constexpr (std::is_void_v<decltype(work(transaction))>) {
            work(transaction);
            transaction.commit();
        } else {
            auto result = work(transaction);
            transaction.commit();
            return result;
        }
    } catch (...) {
        abandonTransaction(database, watch, std::current_exception());
    }
}
