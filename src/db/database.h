#pragma once

#include "db/connection.h"
#include "db/transfer.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// How long the owner's thread may take to end once its owner ends: what
// runs on it is cut off after kCloseBound, and closing takes kCloseBound
// more.
inline constexpr std::chrono::milliseconds kOwnerStopBound = 3 * kCloseBound;

// The answer to one request of the database's owner.
struct DatabaseReply
{
    bool ok = true;
    // Why it failed, one line.
    QString reason;
};

// The owner of the program's one connection to the attendance database. The
// connection lives on a thread of its own, and nothing else opens, closes or
// moves it: callers send requests, each of which returns at once, and hear
// the answer later on this object's thread, through the callback they gave
// (never while the request is being made, and not at all once the request's
// `context` has ended). Requests run one at a time, in the order they were
// made; each works under its own bound (kConnectBound for an open,
// kPingBound for a check, TransferBounds for a transfer, and so on), so a
// server that does not answer costs the caller a late answer, never a
// blocked thread.
//
// The database events the connection listens for arrive as eventPosted(),
// queued on this object's thread, long after the client library's callback
// has returned. The listening ends before the connection is closed or
// dropped.
class Database : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const DatabaseReply &)>;
    using TransferDone = std::function<void(bool ok, const QString &reason)>;

    // Starts the owner's thread; nothing is opened yet.
    explicit Database(QObject *parent = nullptr);
    // Closes the connection (stopping the listening first) and ends the
    // thread, within kOwnerStopBound: a request still running is cut off.
    ~Database() override;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // The database events to listen for, now and after every open.
    void setEventNames(const QStringList &names);

    // Opens the connection with `login`, closing it first; a failure leaves
    // it closed, and its reason is the answer's.
    void open(const fb::Login &login, QObject *context, Done done);
    // Keeps the connection: when it is open and still answers nothing
    // happens; otherwise it is opened with `login`.
    void reopen(const fb::Login &login, QObject *context, Done done);
    // The database test of the settings: when `login` opens, the connection
    // moves there (with its listening); when it does not, the connection is
    // left as it was, and the answer says why.
    void tryOpen(const fb::Login &login, QObject *context, Done done);
    // Whether the connection still answers (kPingBound); one that does not
    // is closed, and lost() says so.
    void check(QObject *context, Done done);
    // Transfers `lines` as TransferLog does, through the connection, which
    // is opened again first when it was lost. Each status line goes to `log`
    // as it is written, then `done` follows once, with the reason of a
    // failure (the transfer's last status line).
    void transfer(const QStringList &lines, const QString &databaseName,
                  const TransferBounds &bounds, QObject *context,
                  std::function<void(const QString &)> log, TransferDone done);
    // Writes the answer row of a fetch request (answerFetch()) within
    // `bound`.
    void answerFetch(const QDateTime &now, QObject *context, Done done,
                     std::chrono::milliseconds bound = kDatabaseOperationBound);
    // Stops listening and closes the connection.
    void close(QObject *context, Done done);
    // Runs `work` on the connection, on the owner's thread; what it throws
    // is the answer's failure.
    void call(std::function<void(Connection &)> work, QObject *context, Done done);

    // For a program that stops and may not wait for a server that does not
    // answer: cuts the connection off under the request running now, if
    // any, and no request opens it again (Connection::holdClosed()). The
    // request fails as on a lost connection, and its answer comes as usual;
    // the requests after it fail at once.
    void giveUp();

    // What the owner last reported, as seen on this object's thread.
    bool isOpen() const { return m_open; }
    bool isListening() const { return m_listening; }
    // The path of the last connection that opened; empty before the first.
    const QString &path() const { return m_path; }

Q_SIGNALS:
    // The connection was attached on `path`: by a request, or again by an
    // operation that found it lost.
    void opened(const QString &path);
    // The events are registered on the connection that opened last, or it
    // opened with no events to listen for.
    void listening();
    // The open connection was found gone and is closed now; once per loss.
    void lost(const QString &reason);
    // A database event the connection listens for was posted.
    void eventPosted(const QString &name);

private:
    class Worker;
    class Thread;
    struct Outbox;

    // open() and reopen(): `keepLive` leaves a connection that still
    // answers as it is.
    void postOpen(const fb::Login &login, QObject *context, Done done, bool keepLive);
    // Runs `work` on the owner's thread, unless the owner is ending.
    void post(std::function<void(Worker &)> work);
    // `done` called on this thread with the reply, while `context` lives.
    static std::function<void(const DatabaseReply &)> replyTo(QObject *context, Done done);

    std::shared_ptr<Outbox> m_outbox;
    std::unique_ptr<Thread> m_thread;
    Worker *m_worker = nullptr;
    bool m_open = false;
    bool m_listening = false;
    QString m_path;
};
