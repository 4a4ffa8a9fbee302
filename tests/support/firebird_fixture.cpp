#include "support/firebird_fixture.h"

#include <future>
#include <memory>

#include "db/connect.h"
#include "db/connection.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <chrono>

namespace fbtest {

namespace {

using namespace std::chrono_literals;

// Creating a database writes a few megabytes with forced writes on.
constexpr auto kCreateTimeout = 60s;

QString requiredEnv(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        throw FixtureError(
            QStringLiteral("%1 is not set: run the tests through scripts/test.sh, or start "
                           "scripts/fbserver.sh start DIR and source DIR/env")
                .arg(QLatin1String(name))
                .toStdString());
    return value;
}

QProcessEnvironment clientEnv(const ServerEnv &env)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    e.insert(QStringLiteral("ISC_PASSWORD"), env.password);
    return e;
}

struct Output
{
    QString out;
    QString err;
};

Output run(const QString &program, const QStringList &args, const QByteArray &input,
           std::chrono::milliseconds bound)
{
    QProcess p;
    p.setProcessEnvironment(clientEnv(serverEnv()));
    p.start(program, args);
    if (!p.waitForStarted(int(bound.count())))
        throw FixtureError(QStringLiteral("cannot start %1: %2")
                               .arg(program, p.errorString()).toStdString());
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(int(bound.count()))) {
        p.kill();
        p.waitForFinished(int(bound.count()));
        throw FixtureError(QStringLiteral("%1 did not finish within %2 ms")
                               .arg(program).arg(bound.count()).toStdString());
    }
    Output o{QString::fromLocal8Bit(p.readAllStandardOutput()),
             QString::fromLocal8Bit(p.readAllStandardError())};
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0
        || !o.err.trimmed().isEmpty())
        throw FixtureError(QStringLiteral("%1 failed: %2%3")
                               .arg(program, o.err, o.out).toStdString());
    return o;
}

} // namespace

void addWhereColumn()
{
    QTest::addColumn<Where>("where");
    QTest::newRow("server") << Where::Server;
    QTest::newRow("embedded") << Where::Embedded;
}

ServerEnv serverEnv()
{
    return {requiredEnv("ZV_FB_HOST"), requiredEnv("ZV_FB_PASSWORD"),
            requiredEnv("ZV_FB_DBDIR")};
}

QString createTestDatabase(Where where, const QString &name)
{
    // As in the programs: the client library, and the embedded engine's
    // threads with it, end before the process does, not while it tears
    // itself down.
    static fb::ClientLibrary client;
    static QAtomicInt serial;
    const ServerEnv env = serverEnv();
    if (where == Where::Embedded)
        requiredEnv("FIREBIRD_LOCK");   // embedded access as a user other than firebird
    const QString file = QDir(env.dbDir).absoluteFilePath(
        QStringLiteral("%1-%2-%3.fdb")
            .arg(name)
            .arg(QCoreApplication::applicationPid())
            .arg(serial.fetchAndAddRelaxed(1)));
    const QString path = where == Where::Server ? env.host + QLatin1Char(':') + file : file;
    const QString script = requiredEnv("ZV_SOURCE_DIR") + QStringLiteral("/scripts/create-db.sh");
    run(script, {path}, {}, kCreateTimeout);
    return path;
}

QString isqlQuery(const QString &path, const QString &sql, std::chrono::milliseconds bound)
{
    return run(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail"), path},
               sql.toLocal8Bit() + '\n', bound)
        .out;
}

QStringList isqlValues(const QString &path, const QString &select)
{
    // List mode prints one "COLUMN   value" line per column.
    const QString out = isqlQuery(path, QStringLiteral("set list on;\n") + select);
    static const QRegularExpression line(QStringLiteral("^\\S+\\s+(.*)$"));
    QStringList values;
    for (const QString &l : out.split(QLatin1Char('\n'))) {
        const auto m = line.match(l.trimmed());
        if (m.hasMatch())
            values << m.captured(1);
    }
    return values;
}

void loadHistory(const QString &path, int users, int days, std::chrono::milliseconds bound)
{
    // A recursive query goes at most 1024 levels deep: the days are
    // numbered as hundreds and units.
    isqlQuery(path, QStringLiteral(R"(
alter trigger zv_log_raise_id inactive;
alter index ix_zv_log_day_in inactive;
alter index ix_zv_log_day_out inactive;
commit;
insert into zv_log (ID, zapid, fkey, datum_in, vreme_in, datum_out, vreme_out, sati, minuta, upd, pp)
with recursive u as (select 1 as n from rdb$database union all select n + 1 from u where n < %1),
 a as (select 0 as k from rdb$database union all select k + 1 from a where k < 99),
 b as (select 0 as k from rdb$database union all select k + 1 from b where k < %2 / 100),
 d as (select b.k * 100 + a.k as k from a cross join b where b.k * 100 + a.k < %2)
select d.k * %1 + u.n, u.n, 0, dateadd(-d.k day to date '2025-12-01'), time '08:00:00',
       dateadd(-d.k day to date '2025-12-01'), time '16:00:00', 8, 0, 0, 0
  from d cross join u;
commit;
alter trigger zv_log_raise_id active;
alter index ix_zv_log_day_in active;
alter index ix_zv_log_day_out active;
update poslednji set id = %1 * %2;
commit;
)").arg(users).arg(days), bound);
}

PageCounts pageCounts(Connection &database)
{
    return inTransaction(database, [](fb::Transaction &transaction) {
        const QList<QVariantList> found = rows(transaction, QStringLiteral(
            "select io.mon$page_reads, io.mon$page_fetches, io.mon$page_writes"
            " from mon$attachments a"
            " join mon$io_stats io on io.mon$stat_id = a.mon$stat_id"
            " where a.mon$attachment_id = current_connection"));
        if (found.size() != 1)
            throw FixtureError("no statistics of the own connection");
        return PageCounts{found[0][0].toLongLong(), found[0][1].toLongLong(),
                          found[0][2].toLongLong()};
    });
}

void exec(fb::Transaction &transaction, const QString &sql, const QVariantList &values)
{
    fb::Statement statement(transaction, sql);
    statement.bindAll(values);
    statement.execute(transaction);
}

QList<QVariantList> rows(fb::Transaction &transaction, const QString &sql,
                         const QVariantList &values)
{
    fb::Statement statement(transaction, sql);
    statement.bindAll(values);
    statement.execute(transaction);
    QList<QVariantList> found;
    while (statement.next()) {
        QVariantList row;
        for (int c = 0; c < statement.columnCount(); ++c)
            row << statement.value(c);
        found << row;
    }
    return found;
}

QVariant value(fb::Transaction &transaction, const QString &sql, const QVariantList &values)
{
    const QList<QVariantList> found = rows(transaction, sql, values);
    return found.isEmpty() || found.first().isEmpty() ? QVariant() : found.first().first();
}

QVariant valueOf(Connection &database, const QString &sql, const QVariantList &values)
{
    return inTransaction(database, [&](fb::Transaction &transaction) {
        return value(transaction, sql, values);
    });
}

qint32 NextId(fb::Transaction &transaction, const QString &counter)
{
    return fb::nextNumber(transaction, QStringLiteral("select id from poslednji where naziv = ?"),
                          {counter});
}

QString EncodeSysPass(const QString &plain)
{
    const int n = int(plain.size());
    if (n > 8)
        throw FixtureError("EncodeSysPass: at most eight characters");
    QString scrambled(9, QChar());
    for (int i = 1; i <= 8; ++i) {
        const int code = i <= n ? plain.at(i - 1).unicode() : 'x';
        scrambled[i - 1] = QChar((code + n + i % 3) % 256);
    }
    scrambled[8] = QChar(('0' + n - 51 + 256) % 256);
    return scrambled;
}

void storeSysPass(MemoryRegistry &registry, const QString &plain)
{
    registry.setValue(RegRoot::LocalMachine, QStringLiteral("SOFTWARE\\TRELO Computers"),
                      QStringLiteral("sys_pass"), RegValue::string(EncodeSysPass(plain)));
}

MemoryRegistry loginRegistry(const QString &password)
{
    MemoryRegistry registry;
    registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                      RegValue::string(QStringLiteral("local")));
    storeSysPass(registry, password);
    return registry;
}

ScopedConnection::ScopedConnection(const QString &)
    : m_registry(loginRegistry(serverEnv().password)), m_database()
{
}

} // namespace fbtest

namespace fbtest {

QVariant valueOf(Database &database, const QString &sql, std::chrono::milliseconds bound)
{
    auto promise = std::make_shared<std::promise<QVariant>>();
    std::future<QVariant> answer = promise->get_future();
    database.call(
        [promise, sql](Connection &connection) {
            try {
                promise->set_value(valueOf(connection, sql));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        nullptr, {});
    if (answer.wait_for(bound) != std::future_status::ready)
        throw FixtureError("the database's owner did not answer: " + sql.toStdString());
    try {
        return answer.get();
    } catch (const std::exception &e) {
        throw FixtureError("the database's owner failed: " + std::string(e.what()));
    }
}

} // namespace fbtest
