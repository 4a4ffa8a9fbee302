#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <ibase.h>

namespace Firebird {
class IAttachment;
}

// Our layer over the Firebird client library: an attachment, transactions
// with the options each caller needs, prepared statements, cancelling, and
// database events. Every handle lives in a type that frees it, on every
// path. Each failure keeps the engine's own codes, read into one Cause.
namespace fb {

// What a failure of the engine means to the caller, read from its codes.
enum class Cause {
    Other,
    LockConflict,    // another client holds the row: the lock wait ran out
    UpdateConflict,  // another client changed the row: committed first, or still holding it
    DuplicateKey,    // a primary or unique key already holds the value
    Cancelled,       // the operation was cancelled (the watchdog's bound)
    ConnectionLost,  // the network or the server went away
};

class Error : public ZvError
{
public:
    Error(const QString &text, Cause cause, qint64 otherTransaction = 0)
        : ZvError(ErrorKind::Database, text), m_cause(cause), m_otherTransaction(otherTransaction)
    {
    }
    Cause cause() const { return m_cause; }
    // The other client's transaction of an update conflict, 0 when unknown.
    qint64 otherTransaction() const { return m_otherTransaction; }

private:
    Cause m_cause;
    qint64 m_otherTransaction;
};

// Whether a failure means another writer took the same row or key first,
// so that the same work with fresh values may succeed.
bool isRace(Cause cause);

// The cause of a failed status vector, from the codes it carries.
Cause causeOf(const ISC_STATUS *status);

// The engine's text of a failed status vector, its lines joined by blanks.
QString textOf(const ISC_STATUS *status);

// How long the client library may take to end what it runs for the
// program: the embedded engine's databases and its threads.
inline constexpr std::chrono::milliseconds kClientShutdownBound = std::chrono::seconds(5);

// Held by a program's main() for as long as it uses databases, declared
// before anything that attaches. Its end shuts the client library down
// (within kClientShutdownBound) while the program is still whole: the
// embedded engine starts threads of its own (event delivery, cache and
// garbage collection) that otherwise outlive main() and run on into the
// library's teardown at exit, where they touch state already destroyed.
class ClientLibrary
{
public:
    ClientLibrary() = default;
    ~ClientLibrary();
    ClientLibrary(const ClientLibrary &) = delete;
    ClientLibrary &operator=(const ClientLibrary &) = delete;
};

// Who attaches, to what. The path goes to the client library as given: a
// file for the embedded engine, or "host:path" / "host/port:path".
struct Login
{
    QString path;
    QString user;
    QString password;
};

// One attachment to a database. Move-only; detaches when it ends. Made
// through the client's object interface, which the database events need;
// statements and transactions use its classic handle.
class Attachment
{
public:
    Attachment() = default;
    // Attaches with the connection character set UTF8, waiting at most
    // `connectBound` for the server to take the connection. Throws Error.
    Attachment(const Login &login, std::chrono::seconds connectBound);
    ~Attachment();
    Attachment(Attachment &&other) noexcept;
    Attachment &operator=(Attachment &&other) noexcept;
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    bool isOpen() const { return m_object != nullptr; }
    isc_db_handle handle() const { return m_handle; }
    // The same attachment as the object interface sees it; null when closed.
    Firebird::IAttachment *object() const { return m_object; }
    // Detaches; on a lost connection only the client's side is dropped.
    void detach() noexcept;

    // Whether the server still answers on this attachment; when not, and
    // `reason` is given, the engine's text says why. Unbounded by itself: a
    // caller that must not wait puts it under a watch.
    bool ping(QString *reason = nullptr) noexcept;
    // The server's own version text ("LI-V3.0.11.33703 Firebird 3.0");
    // empty when the server does not say. Throws Error.
    QString serverVersion();

private:
    Firebird::IAttachment *m_object = nullptr;   // one reference, ours
    isc_db_handle m_handle = 0;                  // valid while m_object is attached
};

// How a transaction sees and waits.
struct TransactionOptions
{
    enum class Isolation {
        ReadCommitted,   // each statement sees what others committed before it
        Snapshot,        // the whole transaction sees one moment
    };
    Isolation isolation = Isolation::ReadCommitted;
    bool readOnly = false;
    // How long a statement waits for a row another client holds; zero:
    // it fails at once.
    std::chrono::seconds lockWait = std::chrono::seconds::zero();
};

// A transaction on an attachment, rolled back when it ends without
// commit(). A rollback never runs while a watch (fb::Watchdog) is armed
// on the attachment: a cancel that lands in it would leave the transaction
// open on the server with its locks. It ends that watch first.
class Transaction
{
public:
    Transaction(Attachment &attachment, const TransactionOptions &options = {});
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    void rollback() noexcept;
    bool isActive() const { return m_handle != 0; }
    isc_tr_handle *handle() { return &m_handle; }
    Attachment &attachment() { return m_attachment; }

private:
    Attachment &m_attachment;
    isc_tr_handle m_handle = 0;
};

// One prepared statement. Parameters are bound by position (from 0) with
// their declared types: integers, QDate, QTime, QDateTime, texts; a null
// QVariant binds NULL.
class Statement
{
public:
    Statement(Transaction &transaction, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int parameterCount() const;
    int columnCount() const;
    // A text goes to the server whole, never cut: one the parameter cannot
    // hold fails with the server's own error when the statement runs.
    void bind(int index, const QVariant &value);
    // Binds `values` to the parameters from the first, in order.
    void bindAll(const QVariantList &values);
    // Runs the statement with the values bound; a select's rows then come
    // through next(), as do the values a statement returns.
    void execute(Transaction &transaction);
    bool next();
    // A column of the current row: an integer, a QTime, a QDate, a
    // QDateTime or a trimmed text; a null QVariant for NULL.
    QVariant value(int column) const;
    // The plan the engine chose, as isql shows it.
    QString plan() const;

private:
    struct Area;
    struct Handle
    {
        isc_stmt_handle value = 0;
        ~Handle();
    };

    isc_db_handle m_db;
    Handle m_handle;   // first member that frees: a prepare that throws leaves nothing
    std::unique_ptr<Area> m_in;
    std::unique_ptr<Area> m_out;
    bool m_select = false;
    bool m_open = false;      // a select's cursor
    bool m_pending = false;   // the one row of a statement that returns values
};

// The number one statement gives, plus one: its first column of its first
// row; 1 when there is no row or the value is null. Counters and the
// numbers of answer rows are taken this way.
qint32 nextNumber(Transaction &transaction, const QString &sql, const QVariantList &values = {});

// Whether transaction `number` is still active on the server: an update
// conflict with an active transaction means a row is held, one with a
// transaction that has ended means a change was committed first.
bool transactionActive(Attachment &attachment, qint64 number);

// The event parameter block of the client library: a version byte, then
// each name after its length and followed by its count (4 bytes, least
// significant first). Pure.
class EventBlock
{
public:
    // At most 255 bytes a name; throws ZvError otherwise.
    explicit EventBlock(const QStringList &names);

    const QStringList &names() const { return m_names; }
    // The block with every count zero, which asks for the current counts.
    const QByteArray &initial() const { return m_initial; }
    // The counts in `block` (one of this block's shape), by name in order;
    // nothing when the block has another shape.
    std::optional<std::vector<quint32>> counts(const QByteArray &block) const;
    // The block with these counts, to listen for anything beyond them.
    QByteArray withCounts(const std::vector<quint32> &counts) const;

private:
    QStringList m_names;
    QByteArray m_initial;
};

} // namespace fb
