#include "db/fb_client.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QTime>
#include <cstring>

namespace fb {

namespace {

// ISC_DATE counts days from 17 November 1858.
constexpr qint64 kDateEpochJulianDay = 2400001;
// ISC_TIME counts tenths of milliseconds from midnight.
constexpr int kTimeUnitsPerMs = 10;

bool failed(const ISC_STATUS *status)
{
    return status[0] == 1 && status[1] != 0;
}

// The status vector holds clusters of (kind, value), ended by isc_arg_end:
// codes follow isc_arg_gds, texts and numbers their own kinds. Returns the
// cluster of `code`, or nothing.
const ISC_STATUS *find(const ISC_STATUS *status, ISC_STATUS code)
{
    for (const ISC_STATUS *s = status; *s != isc_arg_end;) {
        const ISC_STATUS kind = *s++;
        if (kind == isc_arg_gds && *s == code)
            return s - 1;
        s += kind == isc_arg_cstring ? 2 : 1;   // a counted text is length, pointer
    }
    return nullptr;
}

bool carries(const ISC_STATUS *status, ISC_STATUS code)
{
    return find(status, code) != nullptr;
}

// The number of the transaction an update conflict names, 0 when none.
qint64 concurrentTransaction(const ISC_STATUS *status)
{
    const ISC_STATUS *cluster = find(status, isc_concurrent_transaction);
    if (!cluster)
        return 0;
    if (cluster[2] == isc_arg_number)
        return qint64(cluster[3]);
    // The server sends the number as text.
    if (cluster[2] == isc_arg_string)
        return QByteArray(reinterpret_cast<const char *>(cluster[3])).toLongLong();
    return 0;
}

void check(const ISC_STATUS *status)
{
    if (failed(status))
        throw Error(textOf(status), causeOf(status), concurrentTransaction(status));
}

} // namespace

Cause causeOf(const ISC_STATUS *status)
{
    if (!failed(status))
        return Cause::Other;
    for (ISC_STATUS code : {isc_network_error, isc_net_read_err, isc_net_write_err,
                            isc_lost_db_connection, isc_conn_lost, isc_shutdown,
                            isc_att_shutdown, isc_net_connect_err, isc_connect_reject}) {
        if (carries(status, code))
            return Cause::ConnectionLost;
    }
    if (carries(status, isc_cancelled))
        return Cause::Cancelled;
    if (carries(status, isc_unique_key_violation) || carries(status, isc_no_dup))
        return Cause::DuplicateKey;
    // The engine reports a row still held when the wait ran out (or at
    // once, without a wait) just as it reports a change committed first:
    // as an update conflict naming the other transaction. Only a lock on
    // something other than a row says lock conflict or lock time-out.
    if (carries(status, isc_lock_timeout) || carries(status, isc_lock_conflict))
        return Cause::LockConflict;
    if (carries(status, isc_update_conflict) || carries(status, isc_deadlock))
        return Cause::UpdateConflict;
    return Cause::Other;
}

QString textOf(const ISC_STATUS *status)
{
    QStringList lines;
    const ISC_STATUS *vector = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &vector) > 0)
        lines << QString::fromLocal8Bit(buffer).trimmed();
    return lines.join(u' ');
}

isc_db_handle handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (handle.metaType() != QMetaType::fromType<isc_db_handle>())
        throw ZvError(ErrorKind::Database, QStringLiteral("The connection is not a Firebird connection"));
    return *static_cast<const isc_db_handle *>(handle.constData());
}

Transaction::Transaction(isc_db_handle db, std::chrono::seconds lockWait)
{
    std::vector<char> tpb{isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                          isc_tpb_rec_version};
    if (lockWait.count() > 0) {
        const auto seconds = ISC_LONG(lockWait.count());
        tpb.insert(tpb.end(), {isc_tpb_wait, isc_tpb_lock_timeout, 4});
        for (int byte = 0; byte < 4; ++byte)
            tpb.push_back(char((seconds >> (8 * byte)) & 0xff));
    } else {
        tpb.push_back(isc_tpb_nowait);
    }
    ISC_STATUS_ARRAY status{};
    isc_start_transaction(status, &m_handle, 1, &db, short(tpb.size()), tpb.data());
    check(status);
}

Transaction::~Transaction()
{
    if (!m_handle)
        return;
    ISC_STATUS_ARRAY status{};
    // On a lost connection the rollback fails; the handle is then given up
    // on the client's side alone.
    if (isc_rollback_transaction(status, &m_handle) && m_handle)
        fb_disconnect_transaction(status, &m_handle);
}

void Transaction::commit()
{
    ISC_STATUS_ARRAY status{};
    isc_commit_transaction(status, &m_handle);
    check(status);
}

// The values of one direction of a statement, with their buffers.
struct Statement::Area
{
    explicit Area(int count) : storage(XSQLDA_LENGTH(std::max(count, 1)))
    {
        sqlda()->version = SQLDA_VERSION1;
        sqlda()->sqln = short(std::max(count, 1));
    }

    XSQLDA *sqlda() { return reinterpret_cast<XSQLDA *>(storage.data()); }
    const XSQLDA *sqlda() const { return reinterpret_cast<const XSQLDA *>(storage.data()); }

    // Gives every described value a buffer and a null indicator.
    void allocate()
    {
        const int count = sqlda()->sqld;
        buffers.assign(count, {});
        nulls.assign(count, 0);
        for (int i = 0; i < count; ++i) {
            XSQLVAR &var = sqlda()->sqlvar[i];
            const int type = var.sqltype & ~1;
            buffers[i].assign(var.sqllen + (type == SQL_VARYING ? sizeof(short) : 0) + 1, 0);
            var.sqldata = buffers[i].data();
            var.sqlind = &nulls[i];
            var.sqltype = short(type | 1);
        }
    }

    std::vector<char> storage;
    std::vector<std::vector<char>> buffers;
    std::vector<short> nulls;
};

Statement::Statement(isc_db_handle db, Transaction &transaction, const QString &sql)
    : m_db(db), m_in(std::make_unique<Area>(1)), m_out(std::make_unique<Area>(8))
{
    ISC_STATUS_ARRAY status{};
    isc_dsql_allocate_statement(status, &m_db, &m_handle);
    check(status);
    const QByteArray text = sql.toUtf8();
    isc_dsql_prepare(status, transaction.handle(), &m_handle, 0, text.constData(),
                     SQL_DIALECT_V6, m_out->sqlda());
    check(status);
    if (m_out->sqlda()->sqld > m_out->sqlda()->sqln) {
        m_out = std::make_unique<Area>(m_out->sqlda()->sqld);
        isc_dsql_describe(status, &m_handle, SQLDA_VERSION1, m_out->sqlda());
        check(status);
    }
    m_out->allocate();

    isc_dsql_describe_bind(status, &m_handle, SQLDA_VERSION1, m_in->sqlda());
    check(status);
    if (m_in->sqlda()->sqld > m_in->sqlda()->sqln) {
        m_in = std::make_unique<Area>(m_in->sqlda()->sqld);
        isc_dsql_describe_bind(status, &m_handle, SQLDA_VERSION1, m_in->sqlda());
        check(status);
    }
    m_in->allocate();
    for (short &null : m_in->nulls)
        null = -1;

    const char item = isc_info_sql_stmt_type;
    char info[16]{};
    isc_dsql_sql_info(status, &m_handle, 1, &item, sizeof info, info);
    check(status);
    if (info[0] == isc_info_sql_stmt_type) {
        const short length = short(isc_vax_integer(info + 1, 2));
        m_select = isc_vax_integer(info + 3, length) == isc_info_sql_stmt_select;
    }
}

Statement::~Statement()
{
    ISC_STATUS_ARRAY status{};
    if (m_handle)
        isc_dsql_free_statement(status, &m_handle, DSQL_drop);
}

void Statement::bind(int index, const QVariant &value)
{
    if (index < 0 || index >= m_in->sqlda()->sqld)
        throw ZvError(ErrorKind::Database, QStringLiteral("No parameter %1 in the statement").arg(index));
    XSQLVAR &var = m_in->sqlda()->sqlvar[index];
    short &null = m_in->nulls[index];
    null = value.isNull() ? -1 : 0;
    if (value.isNull())
        return;
    char *data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        const auto v = ISC_SHORT(value.toInt());
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_LONG: {
        const auto v = ISC_LONG(value.toInt());
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_INT64: {
        const auto v = ISC_INT64(value.toLongLong());
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_TYPE_DATE: {
        const auto v = ISC_DATE(value.toDate().toJulianDay() - kDateEpochJulianDay);
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_TYPE_TIME: {
        const auto v = ISC_TIME(value.toTime().msecsSinceStartOfDay() * kTimeUnitsPerMs);
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_TEXT:
    case SQL_VARYING: {
        const QByteArray bytes = value.toString().toUtf8().left(var.sqllen);
        if ((var.sqltype & ~1) == SQL_TEXT) {
            std::memset(data, ' ', var.sqllen);
            std::memcpy(data, bytes.constData(), bytes.size());
        } else {
            const auto length = short(bytes.size());
            std::memcpy(data, &length, sizeof length);
            std::memcpy(data + sizeof length, bytes.constData(), bytes.size());
        }
        break;
    }
    default:
        throw ZvError(ErrorKind::Database, QStringLiteral("Parameter %1 has a type this program does not bind")
                          .arg(index));
    }
}

void Statement::execute(Transaction &transaction)
{
    ISC_STATUS_ARRAY status{};
    if (m_open) {
        isc_dsql_free_statement(status, &m_handle, DSQL_close);
        m_open = false;
    }
    m_pending = false;
    if (m_select) {
        isc_dsql_execute(status, transaction.handle(), &m_handle, SQLDA_VERSION1, m_in->sqlda());
        check(status);
        m_open = true;
        return;
    }
    const bool returns = m_out->sqlda()->sqld > 0;
    isc_dsql_execute2(status, transaction.handle(), &m_handle, SQLDA_VERSION1, m_in->sqlda(),
                      returns ? m_out->sqlda() : nullptr);
    check(status);
    m_pending = returns;
}

bool Statement::next()
{
    if (!m_select) {
        const bool row = m_pending;
        m_pending = false;
        return row;
    }
    if (!m_open)
        return false;
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result = isc_dsql_fetch(status, &m_handle, SQLDA_VERSION1, m_out->sqlda());
    if (result == 0)
        return true;
    ISC_STATUS_ARRAY closing{};
    isc_dsql_free_statement(closing, &m_handle, DSQL_close);
    m_open = false;
    if (result != 100)
        check(status);
    return false;
}

QVariant Statement::value(int column) const
{
    if (column < 0 || column >= m_out->sqlda()->sqld)
        throw ZvError(ErrorKind::Database, QStringLiteral("No column %1 in the statement").arg(column));
    if (m_out->nulls[column] < 0)
        return {};
    const XSQLVAR &var = m_out->sqlda()->sqlvar[column];
    const char *data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        ISC_SHORT v;
        std::memcpy(&v, data, sizeof v);
        return int(v);
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, data, sizeof v);
        return int(v);
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, data, sizeof v);
        return qlonglong(v);
    }
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, data, sizeof v);
        return QDate::fromJulianDay(v + kDateEpochJulianDay);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME v;
        std::memcpy(&v, data, sizeof v);
        return QTime::fromMSecsSinceStartOfDay(int(v / kTimeUnitsPerMs));
    }
    case SQL_TEXT:
        return QString::fromUtf8(data, var.sqllen).trimmed();
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, data, sizeof length);
        return QString::fromUtf8(data + sizeof length, length).trimmed();
    }
    default:
        throw ZvError(ErrorKind::Database, QStringLiteral("Column %1 has a type this program does not read")
                          .arg(column));
    }
}

QString Statement::plan() const
{
    const char item = isc_info_sql_get_plan;
    std::vector<char> info(16384);
    ISC_STATUS_ARRAY status{};
    isc_stmt_handle handle = m_handle;
    isc_dsql_sql_info(status, &handle, 1, &item, short(info.size()), info.data());
    check(status);
    if (info[0] != isc_info_sql_get_plan)
        return {};
    const int length = int(isc_vax_integer(info.data() + 1, 2));
    return QString::fromUtf8(info.data() + 3, length).trimmed();
}

bool transactionActive(isc_db_handle db, qint64 number)
{
    Transaction transaction(db, std::chrono::seconds::zero());
    Statement query(db, transaction,
                    QStringLiteral("select count(*) from mon$transactions"
                                   " where mon$transaction_id = ?"));
    query.bind(0, number);
    query.execute(transaction);
    return query.next() && query.value(0).toLongLong() > 0;
}

QString serverVersion(isc_db_handle db)
{
    const char item = isc_info_firebird_version;
    char info[512]{};
    ISC_STATUS_ARRAY status{};
    isc_database_info(status, &db, 1, &item, sizeof info, info);
    check(status);
    // item, length (2 bytes), number of texts, then each text after its length
    if (info[0] != isc_info_firebird_version)
        return {};
    const int first = static_cast<unsigned char>(info[4]);
    return QString::fromLatin1(info + 5, first);
}

} // namespace fb
