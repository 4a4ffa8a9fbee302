#pragma once

#include "db/connection.h"
#include "db/database.h"
#include "settings/memory_registry.h"
#include "support/fake_prompts.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <chrono>
#include <stdexcept>

// Test databases on the private server that scripts/fbserver.sh starts (its
// env file gives ZV_FB_HOST, ZV_FB_PASSWORD, ZV_FB_DBDIR) or in files the
// test process opens itself with the embedded engine.
//
// A file is held by one process at a time: close the test's own embedded
// connection before isqlQuery() opens the same file.
namespace fbtest {

// Thrown when the environment or a client fails; the text says what to do.
// QtTest fails the test on it and ends the run, printing the text.
class FixtureError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class Where { Server, Embedded };

// A `_data()` column "where" with the rows "server" and "embedded".
void addWhereColumn();

struct ServerEnv
{
    QString host;       // e.g. "localhost/30500"
    QString password;   // SYSDBA of that server, at most 8 characters
    QString dbDir;      // a folder the server may create files in
};

// The variables of scripts/fbserver.sh; throws naming what is missing.
ServerEnv serverEnv();

// Creates a fresh database from the schema with scripts/create-db.sh and
// returns its connection path: "host/port:/dir/name-….fdb" for Server, the
// plain file path for Embedded. Each call makes a new file.
QString createTestDatabase(Where where, const QString &name);

// Runs `sql` (statements ended by ";") with isql-fb as SYSDBA, an
// independent client, and returns what it printed. Throws with isql's
// error text when it fails, or when it runs longer than `bound`.
QString isqlQuery(const QString &path, const QString &sql,
                  std::chrono::milliseconds bound = std::chrono::seconds(30));

// The values a select returns, row by row and column by column, in the
// text isql-fb prints them ("<null>" for null, DATE as 2024-03-05, TIME as
// 08:00:00.0000).
QStringList isqlValues(const QString &path, const QString &select);

// Fills zv_log of the database at `path` with `days` closed days of
// `users` users (IDs 1 to users * days, dates back from 1 December 2025),
// and raises the counter past them. The rows are loaded with the indexes
// off and the indexes rebuilt afterwards, as a bulk load by another program
// leaves them. `bound` is how long the load may take.
void loadHistory(const QString &path, int users, int days, std::chrono::milliseconds bound);

// Page reads from disk, page fetches from the cache and page writes of the
// connection of `database` so far, as the server counts them.
struct PageCounts
{
    qint64 reads = 0;
    qint64 fetches = 0;
    qint64 writes = 0;
};
PageCounts pageCounts(Connection &database);

// Runs one statement with `values` bound in `transaction`.
void exec(fb::Transaction &transaction, const QString &sql, const QVariantList &values = {});
// The rows a select returns, each a list of its columns.
QList<QVariantList> rows(fb::Transaction &transaction, const QString &sql,
                         const QVariantList &values = {});
// The first column of the first row; a null QVariant when there is none.
QVariant value(fb::Transaction &transaction, const QString &sql, const QVariantList &values = {});
// The same in a short transaction of its own on `database`.
QVariant valueOf(Connection &database, const QString &sql, const QVariantList &values = {});
// The same on the connection of a database's owner, on its thread; throws
// FixtureError when it fails or takes longer than `bound`.
QVariant valueOf(Database &database, const QString &sql,
                 std::chrono::milliseconds bound = std::chrono::seconds(30));

// The next free ID under `counter`: its stored value plus one, 1 when there
// is no value. Runs in the caller's transaction; throws fb::Error.
qint32 NextId(fb::Transaction &transaction, const QString &counter);

// The scrambled form that DecodeSysPass turns back into `plain` (at most
// eight characters).
QString EncodeSysPass(const QString &plain);

// Stores `plain`, scrambled, as sys_pass under HKEY_LOCAL_MACHINE.
void storeSysPass(MemoryRegistry &registry, const QString &plain);

// A registry that holds a server name and `password` as sys_pass, so a
// login neither asks nor fails for want of them.
MemoryRegistry loginRegistry(const QString &password);

// A Connection under its own name with a login to the test server, closed and
// removed again at the end of the scope so that isqlQuery() can open an
// embedded file after it.
class ScopedConnection
{
public:
    explicit ScopedConnection(const QString &name = {});

    Connection &database() { return m_database; }
    fb::Attachment &attachment() { return m_database.attachment(); }
    // The login of the test server on `path`.
    fb::Login login(const QString &path) { return storedLogin(path, m_registry, m_prompts); }
    void open(const QString &path) { m_database.open(login(path)); }
    void close() { m_database.close(); }

private:
    MemoryRegistry m_registry;
    FakePrompts m_prompts;
    Connection m_database;
};

} // namespace fbtest

Q_DECLARE_METATYPE(fbtest::Where)
