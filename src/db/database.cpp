#include "db/database.h"

#include "core/error.h"
#include "db/connect.h"
#include "db/remote_fetch.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <future>
#include <mutex>

namespace {

// How long the owner's thread may take to start.
constexpr std::chrono::milliseconds kOwnerStartBound = std::chrono::seconds(5);

DatabaseReply failureOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return {false, OneLine(errorText(e))};
    } catch (...) {
        return {false, operatorText(Text::DatabaseClosed)};
    }
}

// Cuts the connection off, whatever runs on it: the call that waits on the
// server returns with a lost connection.
void cutOff(isc_db_handle handle)
{
    if (!handle)
        return;
    ISC_STATUS_ARRAY status{};
    fb_cancel_operation(status, &handle, fb_cancel_abort);
}

} // namespace

// What the owner's thread sends back. The owner may end while its thread
// still works: from then on nothing is sent.
struct Database::Outbox
{
    std::mutex mutex;
    Database *owner = nullptr;
    std::atomic<bool> stopping{false};
    // The attachment the thread works on, to cut off when the owner ends.
    std::atomic<isc_db_handle> handle{0};

    void send(std::function<void(Database &)> message)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        Database *to = owner;
        QMetaObject::invokeMethod(
            to, [to, message = std::move(message)] { message(*to); }, Qt::QueuedConnection);
    }
};

// Lives on the owner's thread with the connection.
class Database::Worker : public QObject
{
public:
    explicit Worker(std::shared_ptr<Outbox> outbox)
        : m_outbox(std::move(outbox))
    {
        connect(&connection, &Connection::opened, this, [this] {
            m_outbox->handle = connection.attachment().handle();
            m_outbox->send([path = connection.path()](Database &db) {
                db.m_open = true;
                db.m_listening = false;
                db.m_path = path;
                Q_EMIT db.opened(path);
            });
        });
        connect(&connection, &Connection::listening, this, [this] {
            m_outbox->send([](Database &db) {
                db.m_listening = true;
                Q_EMIT db.listening();
            });
        });
        connect(&connection, &Connection::lost, this, [this](const QString &reason) {
            m_outbox->handle = 0;
            m_outbox->send([reason](Database &db) {
                db.m_open = false;
                db.m_listening = false;
                Q_EMIT db.lost(reason);
            });
        });
        connect(&connection, &Connection::eventPosted, this, [this](const QString &name) {
            m_outbox->send([name](Database &db) { Q_EMIT db.eventPosted(name); });
        });
    }

    template <typename Reply, typename... Args>
    void answer(const Reply &reply, Args... args)
    {
        m_outbox->send([reply, args...](Database &) { reply(args...); });
    }

    void closed()
    {
        m_outbox->handle = 0;
        m_outbox->send([](Database &db) {
            db.m_open = false;
            db.m_listening = false;
        });
    }

    Connection connection;

private:
    std::shared_ptr<Outbox> m_outbox;
};

class Database::Thread : public QThread
{
public:
    explicit Thread(std::shared_ptr<Outbox> outbox)
        : m_outbox(std::move(outbox))
    {
    }

    Worker *begin()
    {
        std::future<Worker *> ready = m_ready.get_future();
        start();
        if (ready.wait_for(kOwnerStartBound) != std::future_status::ready)
            throw ZvError(Text::DatabaseNotResponding);
        return ready.get();
    }

protected:
    void run() override
    {
        Worker worker(m_outbox);
        m_ready.set_value(&worker);
        exec();
        // The listening ends first, then the connection, each within its
        // bound.
        worker.connection.close();
        m_outbox->handle = 0;
    }

private:
    std::shared_ptr<Outbox> m_outbox;
    std::promise<Worker *> m_ready;
};

Database::Database(QObject *parent)
    : QObject(parent)
    , m_outbox(std::make_shared<Outbox>())
    , m_thread(std::make_unique<Thread>(m_outbox))
{
    m_outbox->owner = this;
    m_thread->setObjectName(QStringLiteral("database"));
    m_worker = m_thread->begin();
}

Database::~Database()
{
    {
        std::lock_guard lock(m_outbox->mutex);
        m_outbox->owner = nullptr;
    }
    m_outbox->stopping = true;
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(kCloseBound)))
        return;
    // A request still waits on the server: cut it off, and the thread
    // closes the connection within its own bound.
    cutOff(m_outbox->handle);
    if (!m_thread->wait(QDeadlineTimer(kOwnerStopBound - kCloseBound))) {
        // It ends with the process; it sends nothing to an owner that is gone.
        qWarning("the database thread did not end in time");
        (void)m_thread.release();
    }
}

void Database::giveUp()
{
    m_worker->connection.holdClosed();
    cutOff(m_outbox->handle);
}

void Database::post(std::function<void(Worker &)> work)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, outbox = m_outbox, work = std::move(work)] {
            if (outbox->stopping)
                return;
            work(*worker);
            Connection &connection = worker->connection;
            outbox->handle = connection.isOpen() ? connection.attachment().handle() : 0;
        },
        Qt::QueuedConnection);
}

std::function<void(const DatabaseReply &)> Database::replyTo(QObject *context, Done done)
{
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    return [guard, guarded, done = std::move(done)](const DatabaseReply &reply) {
        if (done && (!guarded || guard))
            done(reply);
    };
}

void Database::setEventNames(const QStringList &names)
{
    post([names](Worker &w) {
        try {
            w.connection.setEventNames(names);
        } catch (const std::exception &) {
            // Listening that the server refuses is a broken connection:
            // it is opened anew.
            w.connection.close();
            w.closed();
        }
    });
}

void Database::open(const fb::Login &login, QObject *context, Done done)
{
    postOpen(login, context, std::move(done), false);
}

void Database::reopen(const fb::Login &login, QObject *context, Done done)
{
    postOpen(login, context, std::move(done), true);
}

void Database::postOpen(const fb::Login &login, QObject *context, Done done, bool keepLive)
{
    post([login, keepLive, reply = replyTo(context, std::move(done))](Worker &w) {
        DatabaseReply result;
        try {
            if (!keepLive || !w.connection.isOpen() || !w.connection.check())
                w.connection.open(login);
        } catch (...) {
            result = failureOf(std::current_exception());
            w.closed();
        }
        w.answer(reply, result);
    });
}

void Database::tryOpen(const fb::Login &login, QObject *context, Done done)
{
    post([login, reply = replyTo(context, std::move(done))](Worker &w) {
        DatabaseReply result;
        try {
            // Tried on an attachment of its own first: a path that does not
            // open leaves the program's connection as it was.
            fb::Attachment trial = attachWithinBound(login);
            {
                fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(
                    trial.handle(), kCloseBound, std::chrono::milliseconds::zero());
                trial.detach();
            }
        } catch (...) {
            w.answer(reply, failureOf(std::current_exception()));
            return;
        }
        try {
            w.connection.open(login);
        } catch (...) {
            result = failureOf(std::current_exception());
            w.closed();
        }
        w.answer(reply, result);
    });
}

void Database::check(QObject *context, Done done)
{
    post([reply = replyTo(context, std::move(done))](Worker &w) {
        DatabaseReply result;
        if (!w.connection.isOpen())
            result = {false, operatorText(Text::DatabaseClosed)};
        else if (!w.connection.check())
            result = {false, operatorText(Text::DatabaseNotResponding)};
        w.answer(reply, result);
    });
}

void Database::transfer(const QStringList &lines, const QString &databaseName,
                        const TransferBounds &bounds, QObject *context,
                        std::function<void(const QString &)> log, TransferDone done)
{
    const QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    const auto alive = [guard, guarded] { return !guarded || guard; };
    const std::function<void(const QString &)> toLog = [alive, log = std::move(log)](
                                                           const QString &text) {
        if (log && alive())
            log(text);
    };
    const TransferDone toDone = [alive, done = std::move(done)](bool ok, const QString &reason) {
        if (done && alive())
            done(ok, reason);
    };
    post([lines, databaseName, bounds, toLog, toDone](Worker &w) {
        QString last;
        bool ok = false;
        try {
            ok = TransferLog(lines, databaseName, w.connection,
                             [&](const QString &text) {
                                 last = text;
                                 w.answer(toLog, text);
                             },
                             bounds);
        } catch (const std::exception &e) {
            last = OneLine(errorText(e));
        }
        w.answer(toDone, ok, ok ? QString() : last);
    });
}

void Database::answerFetch(const QDateTime &now, QObject *context, Done done,
                           std::chrono::milliseconds bound)
{
    post([now, bound, reply = replyTo(context, std::move(done))](Worker &w) {
        DatabaseReply result;
        try {
            ::answerFetch(w.connection, now, bound);
        } catch (...) {
            result = failureOf(std::current_exception());
        }
        w.answer(reply, result);
    });
}

void Database::close(QObject *context, Done done)
{
    post([reply = replyTo(context, std::move(done))](Worker &w) {
        w.connection.close();
        w.closed();
        w.answer(reply, DatabaseReply{});
    });
}

void Database::call(std::function<void(Connection &)> work, QObject *context, Done done)
{
    post([work = std::move(work), reply = replyTo(context, std::move(done))](Worker &w) {
        DatabaseReply result;
        try {
            work(w.connection);
        } catch (...) {
            result = failureOf(std::current_exception());
        }
        w.answer(reply, result);
    });
}
