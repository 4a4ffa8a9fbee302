#pragma once

#include "db/db_watchdog.h"
#include "db/fb_client.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

class Prompts;
class Registry;

namespace fb {
class EventChannel;
}

// How long stopping the listening and detaching may take together; a
// server that does not answer meanwhile is cut off.
inline constexpr std::chrono::milliseconds kCloseBound = std::chrono::seconds(3);

// The login of the attendance database on `path`: SYSDBA with the stored
// password (GetSysPass, which asks through `prompts` while no server name
// is stored).
fb::Login storedLogin(const QString &path, Registry &registry, Prompts &prompts);

// One connection to the attendance database, used from one thread: it
// attaches, attaches again on the same login (after the watchdog cut the
// connection or the server went away), listens for the database events the
// program wants, and detaches. Operations borrow the attachment, in a short
// transaction each (inTransaction), and never open or close it themselves.
// The programs reach it only through its owner, Database, on the owner's
// thread; tests and the one-shot checks use it directly.
class Connection : public QObject
{
    Q_OBJECT

public:
    explicit Connection(QObject *parent = nullptr);
    // Stops listening, then detaches.
    ~Connection() override;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the connection with `login`, closing it first when it is open;
    // a failure leaves it closed. Every open waits kConnectBound at most,
    // and refuses a server older than the transfer needs. Throws ZvError
    // with the server's error text.
    void open(const fb::Login &login);
    // Before an operation: when the connection was lost (a server restart,
    // a network that dropped, a cut) or is closed, opens it again on the
    // path and login of the last open. True when it did. Throws ZvError with
    // the reason when that fails, Text::DatabaseClosed before the first open.
    bool reopenIfLost();
    // Stops listening and closes the connection, within kCloseBound. Nothing
    // is held open in a transaction between operations, so there is nothing
    // to commit first.
    void close();
    // Whether the open connection still reaches its server (kPingBound); a
    // connection found lost is closed, with lost().
    bool check();

    // From now on the connection is not opened again: open() and
    // reopenIfLost() fail at once with Text::DatabaseClosed. For a program
    // that stops and may not wait for a server that does not answer; safe
    // from any thread.
    void holdClosed() { m_heldClosed = true; }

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
    // The server confirmed the listening (isListening()); right after the
    // open when there are no event names to listen for.
    void listening();
    // The connection was attached: by open(), or by reopenIfLost().
    void opened();
    // An open connection was found gone (a failed check, an operation that
    // lost it, the listening that broke) and is closed now. Once per loss.
    void lost(const QString &reason);

private:
    void attach();
    void listen();
    void stopListening();
    void drop(const QString &reason);

    fb::Login m_login;
    QStringList m_eventNames;
    fb::Attachment m_attachment;
    // Declared after the attachment: it ends first.
    std::unique_ptr<fb::EventChannel> m_events;
    // Channels started so far: a failure reported late by one that was
    // replaced meanwhile concerns no connection.
    quint64 m_channels = 0;
    std::atomic<bool> m_heldClosed{false};
};

// After `failure` inside a transaction on `database`: ends the watch (the
// transaction has been rolled back by then, after its watch was held back),
// closes a connection that was lost, and throws `failure`, or
// Text::DatabaseNotResponding when the watch cancelled the operation.
[[noreturn]] void abandonTransaction(Connection &database, fb::Watchdog::Watch &watch,
                                     std::exception_ptr failure);

// The transaction of a short operation: read committed, writing, waiting
// kLockWait at most for a row another client holds.
inline const fb::TransactionOptions kShortTransaction{
    fb::TransactionOptions::Isolation::ReadCommitted, false, kLockWait};

// Runs `work(transaction)` in a short transaction of its own: committed
// when `work` returns, rolled back when it throws. Nothing stays open
// between operations, so a collector left running for days never holds
// back the server's garbage collection for the other workstations. A
// connection that was lost is opened again first (Connection::reopenIfLost).
// A statement still running when `bound` has passed is cancelled, and the
// transaction fails with Text::DatabaseNotResponding; if the cancel is not
// answered within `grace`, the connection is cut, and the next operation
// opens it again.
template <typename Work>
auto inTransaction(Connection &database, Work &&work,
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
