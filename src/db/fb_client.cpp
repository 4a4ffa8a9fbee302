#include "db/fb_client.h"

#include "core/texts.h"
#include "db/db_watchdog.h"
#include "db/fb_api.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>
#include <limits>

namespace fb {

namespace {

// ISC_DATE counts days from 17 November 1858.
constexpr qint64 kDateEpochJulianDay = 2400001;
// ISC_TIME counts tenths of milliseconds from midnight.
constexpr int kTimeUnitsPerMs = 10;
// The version byte of an event parameter block.
constexpr char kEventBlockVersion = 1;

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

Error usage(const QString &text)
{
    return Error(text, Cause::Other);
}

// Little-endian integers, as the client library's parameter blocks hold them.
void appendLittleEndian(QByteArray &block, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        block.append(char((value >> (8 * i)) & 0xff));
}

quint32 readLittleEndian(const char *data, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint32(static_cast<unsigned char>(data[i])) << (8 * i);
    return value;
}

} // namespace

Firebird::IMaster *master()
{
    static Firebird::IMaster *const client = Firebird::fb_get_master_interface();
    return client;
}

Error CallStatus::error() const
{
    const ISC_STATUS *status = m_wrapper.getErrors();
    return Error(textOf(status), causeOf(status), concurrentTransaction(status));
}

ClientLibrary::~ClientLibrary()
{
    // Attachments still open (an owner whose thread did not end in time)
    // are cut off; nothing waits longer than the bound.
    const auto bound = unsigned(kClientShutdownBound.count());
    if (fb_shutdown(bound, fb_shutrsn_app_stopped) != 0)
        qWarning("the database client did not end in time");
    else
        freeKeptCallbacks();
}

bool isRace(Cause cause)
{
    return cause == Cause::LockConflict || cause == Cause::UpdateConflict
           || cause == Cause::DuplicateKey;
}

Cause causeOf(const ISC_STATUS *status)
{
    if (!failed(status))
        return Cause::Other;
    for (ISC_STATUS code : {isc_network_error, isc_net_read_err, isc_net_write_err,
                            isc_lost_db_connection, isc_conn_lost, isc_shutdown,
                            isc_att_shutdown, isc_net_connect_err, isc_connect_reject,
                            isc_bad_db_handle}) {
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

// --- Attachment ---------------------------------------------------------

Attachment::Attachment(const Login &login, std::chrono::seconds connectBound)
{
    QByteArray dpb(1, char(isc_dpb_version1));
    const auto add = [&dpb](char item, const QByteArray &value) {
        dpb.append(item);
        dpb.append(char(std::min<qsizetype>(value.size(), 255)));
        dpb.append(value.left(255));
    };
    add(isc_dpb_user_name, login.user.toUtf8());
    add(isc_dpb_password, login.password.toUtf8());
    // Texts travel as UTF-8 both ways; the server converts them to the
    // character set of each column.
    add(isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    add(isc_dpb_sql_dialect, QByteArray(1, char(SQL_DIALECT_V6)));
    // The client library otherwise waits three minutes for a server that
    // accepts the connection but does not answer (frozen, or swapping).
    add(isc_dpb_config,
        QStringLiteral("ConnectionTimeout = %1").arg(connectBound.count()).toUtf8());
    const QByteArray path = login.path.toLocal8Bit();
    {
        CallStatus status;
        Firebird::IProvider *provider = master()->getDispatcher();
        m_object = provider->attachDatabase(status.get(), path.constData(), unsigned(dpb.size()),
                                            reinterpret_cast<const unsigned char *>(dpb.constData()));
        provider->release();
        if (status.failed()) {
            m_object = nullptr;
            throw status.error();
        }
    }
    ISC_STATUS_ARRAY status{};
    fb_get_database_handle(status, &m_handle, m_object);
    if (failed(status) || !m_handle) {
        detach();
        check(status);
        throw usage(QStringLiteral("The client library gave no handle for the attachment"));
    }
}

Attachment::~Attachment()
{
    detach();
}

Attachment::Attachment(Attachment &&other) noexcept
    : m_object(std::exchange(other.m_object, nullptr)), m_handle(std::exchange(other.m_handle, 0))
{
}

Attachment &Attachment::operator=(Attachment &&other) noexcept
{
    if (this != &other) {
        detach();
        m_object = std::exchange(other.m_object, nullptr);
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

void Attachment::detach() noexcept
{
    if (!m_object)
        return;
    Firebird::IAttachment *object = std::exchange(m_object, nullptr);
    m_handle = 0;
    CallStatus status;
    // A detach that succeeds releases the attachment. One that fails (the
    // connection was lost, or cut) leaves our reference, whose release
    // drops the client's side.
    object->detach(status.get());
    if (status.failed())
        object->release();
}

bool Attachment::ping(QString *reason) noexcept
{
    if (!m_handle)
        return false;
    ISC_STATUS_ARRAY status{};
    fb_ping(status, &m_handle);
    if (!failed(status))
        return true;
    if (reason) {
        try {
            *reason = textOf(status);
        } catch (...) {
        }
    }
    return false;
}

QString Attachment::serverVersion()
{
    const char item = isc_info_firebird_version;
    char info[512]{};
    ISC_STATUS_ARRAY status{};
    isc_database_info(status, &m_handle, 1, &item, sizeof info, info);
    check(status);
    // item, length (2 bytes), number of texts, then each text after its length
    if (info[0] != isc_info_firebird_version)
        return {};
    const int first = static_cast<unsigned char>(info[4]);
    return QString::fromLatin1(info + 5, first);
}

// --- Transaction --------------------------------------------------------

Transaction::Transaction(Attachment &attachment, const TransactionOptions &options)
    : m_attachment(attachment)
{
    if (!attachment.isOpen())
        throw Error(operatorText(Text::DatabaseClosed), Cause::ConnectionLost);
    std::vector<char> tpb{isc_tpb_version3, char(options.readOnly ? isc_tpb_read : isc_tpb_write)};
    if (options.isolation == TransactionOptions::Isolation::Snapshot)
        tpb.push_back(isc_tpb_concurrency);
    else
        tpb.insert(tpb.end(), {isc_tpb_read_committed, isc_tpb_rec_version});
    if (options.lockWait.count() > 0) {
        tpb.insert(tpb.end(), {isc_tpb_wait, isc_tpb_lock_timeout, 4});
        QByteArray seconds;
        appendLittleEndian(seconds, quint32(options.lockWait.count()), 4);
        tpb.insert(tpb.end(), seconds.begin(), seconds.end());
    } else {
        tpb.push_back(isc_tpb_nowait);
    }
    isc_db_handle db = attachment.handle();
    ISC_STATUS_ARRAY status{};
    isc_start_transaction(status, &m_handle, 1, &db, short(tpb.size()), tpb.data());
    if (failed(status))
        m_handle = 0;
    check(status);
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    ISC_STATUS_ARRAY status{};
    isc_commit_transaction(status, &m_handle);
    check(status);
    m_handle = 0;
}

void Transaction::rollback() noexcept
{
    if (!m_handle)
        return;
    const isc_db_handle db = m_attachment.handle();
    // No cancel may land in the rollback; one that does not end within its
    // bound loses the connection instead, which ends the transaction on the
    // server all the same.
    const Watchdog::Pause paused = Watchdog::instance().pause(db);
    Watchdog::Watch bounded = Watchdog::instance().watch(db, kRollbackBound,
                                                         std::chrono::milliseconds::zero());
    ISC_STATUS_ARRAY status{};
    if (isc_rollback_transaction(status, &m_handle) && m_handle)
        fb_disconnect_transaction(status, &m_handle);
    m_handle = 0;
}

// --- Statement ----------------------------------------------------------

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

    // Gives every described value a buffer and a null indicator. Throws
    // for a type that bind() or value() does not handle: a statement that
    // could not be used fails as it is prepared.
    void allocate(const char *what)
    {
        const int count = sqlda()->sqld;
        buffers.assign(count, {});
        nulls.assign(count, 0);
        declared.assign(count, 0);
        for (int i = 0; i < count; ++i) {
            XSQLVAR &var = sqlda()->sqlvar[i];
            const int type = var.sqltype & ~1;
            if (!handled(var))
                throw Error(operatorText(Text::ValueTypeNotHandled,
                                         {QLatin1String(what), QString::number(i + 1)}),
                            Cause::Other);
            declared[i] = var.sqllen;
            buffers[i].assign(var.sqllen + (type == SQL_VARYING ? sizeof(short) : 0) + 1, 0);
            var.sqldata = buffers[i].data();
            var.sqlind = &nulls[i];
            var.sqltype = short(type | 1);
        }
    }

    static bool handled(const XSQLVAR &var)
    {
        switch (var.sqltype & ~1) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            return var.sqlscale == 0;
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME:
        case SQL_TIMESTAMP:
        case SQL_TEXT:
        case SQL_VARYING:
            return true;
        default:
            return false;
        }
    }

    std::vector<char> storage;
    std::vector<std::vector<char>> buffers;
    std::vector<short> nulls;
    std::vector<short> declared;   // the length the server described
};

Statement::Handle::~Handle()
{
    if (!value)
        return;
    ISC_STATUS_ARRAY status{};
    isc_dsql_free_statement(status, &value, DSQL_drop);
}

Statement::Statement(Transaction &transaction, const QString &sql)
    : m_db(transaction.attachment().handle())
    , m_in(std::make_unique<Area>(1))
    , m_out(std::make_unique<Area>(8))
{
    ISC_STATUS_ARRAY status{};
    isc_dsql_allocate_statement(status, &m_db, &m_handle.value);
    check(status);
    const QByteArray text = sql.toUtf8();
    isc_dsql_prepare(status, transaction.handle(), &m_handle.value, 0, text.constData(),
                     SQL_DIALECT_V6, m_out->sqlda());
    check(status);
    if (m_out->sqlda()->sqld > m_out->sqlda()->sqln) {
        m_out = std::make_unique<Area>(m_out->sqlda()->sqld);
        isc_dsql_describe(status, &m_handle.value, SQLDA_VERSION1, m_out->sqlda());
        check(status);
    }
    m_out->allocate("Column");

    isc_dsql_describe_bind(status, &m_handle.value, SQLDA_VERSION1, m_in->sqlda());
    check(status);
    if (m_in->sqlda()->sqld > m_in->sqlda()->sqln) {
        m_in = std::make_unique<Area>(m_in->sqlda()->sqld);
        isc_dsql_describe_bind(status, &m_handle.value, SQLDA_VERSION1, m_in->sqlda());
        check(status);
    }
    m_in->allocate("Parameter");
    for (short &null : m_in->nulls)
        null = -1;

    const char item = isc_info_sql_stmt_type;
    char info[16]{};
    isc_dsql_sql_info(status, &m_handle.value, 1, &item, sizeof info, info);
    check(status);
    if (info[0] == isc_info_sql_stmt_type) {
        const short length = short(isc_vax_integer(info + 1, 2));
        m_select = isc_vax_integer(info + 3, length) == isc_info_sql_stmt_select;
    }
}

Statement::~Statement() = default;

int Statement::parameterCount() const
{
    return m_in->sqlda()->sqld;
}

int Statement::columnCount() const
{
    return m_out->sqlda()->sqld;
}

void Statement::bind(int index, const QVariant &value)
{
    if (index < 0 || index >= m_in->sqlda()->sqld)
        throw usage(QStringLiteral("No parameter %1 in the statement").arg(index));
    XSQLVAR &var = m_in->sqlda()->sqlvar[index];
    short &null = m_in->nulls[index];
    null = value.isNull() ? -1 : 0;
    if (value.isNull())
        return;
    const auto integer = [&](qint64 low, qint64 high) {
        bool ok = false;
        const qint64 v = value.toLongLong(&ok);
        if (!ok || v < low || v > high)
            throw usage(QStringLiteral("Parameter %1: %2 is not an integer the column holds")
                            .arg(index).arg(value.toString()));
        return v;
    };
    char *data = var.sqldata;
    switch (var.sqltype & ~1) {
    case SQL_SHORT: {
        const auto v = ISC_SHORT(integer(std::numeric_limits<ISC_SHORT>::min(),
                                         std::numeric_limits<ISC_SHORT>::max()));
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_LONG: {
        const auto v = ISC_LONG(integer(std::numeric_limits<ISC_LONG>::min(),
                                        std::numeric_limits<ISC_LONG>::max()));
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_INT64: {
        const auto v = ISC_INT64(integer(std::numeric_limits<qint64>::min(),
                                         std::numeric_limits<qint64>::max()));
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
    case SQL_TIMESTAMP: {
        const QDateTime moment = value.toDateTime();
        const ISC_TIMESTAMP v{ISC_DATE(moment.date().toJulianDay() - kDateEpochJulianDay),
                              ISC_TIME(moment.time().msecsSinceStartOfDay() * kTimeUnitsPerMs)};
        std::memcpy(data, &v, sizeof v);
        break;
    }
    case SQL_TEXT:
    case SQL_VARYING: {
        // The text goes whole, as a varying text of its own length: the
        // server counts its characters against the column and refuses one
        // that does not fit, instead of the client cutting it, perhaps in
        // the middle of a character.
        const QByteArray bytes = value.toString().toUtf8();
        if (bytes.size() > std::numeric_limits<short>::max() - 2)
            throw usage(QStringLiteral("Parameter %1: a text of %2 bytes is too long")
                            .arg(index).arg(bytes.size()));
        const short length = short(bytes.size());
        std::vector<char> &buffer = m_in->buffers[index];
        if (buffer.size() < sizeof length + bytes.size())
            buffer.resize(sizeof length + bytes.size());
        var.sqltype = SQL_VARYING | 1;
        var.sqllen = std::max<short>(m_in->declared[index], length);
        var.sqldata = buffer.data();
        std::memcpy(buffer.data(), &length, sizeof length);
        std::memcpy(buffer.data() + sizeof length, bytes.constData(), bytes.size());
        break;
    }
    default:
        throw usage(operatorText(Text::ParameterTypeNotBound, {QString::number(index)}));
    }
}

void Statement::bindAll(const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        bind(i, values.at(i));
}

void Statement::execute(Transaction &transaction)
{
    ISC_STATUS_ARRAY status{};
    if (m_open) {
        isc_dsql_free_statement(status, &m_handle.value, DSQL_close);
        m_open = false;
    }
    m_pending = false;
    if (m_select) {
        isc_dsql_execute(status, transaction.handle(), &m_handle.value, SQLDA_VERSION1,
                         m_in->sqlda());
        check(status);
        m_open = true;
        return;
    }
    const bool returns = m_out->sqlda()->sqld > 0;
    isc_dsql_execute2(status, transaction.handle(), &m_handle.value, SQLDA_VERSION1, m_in->sqlda(),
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
    const ISC_STATUS result =
        isc_dsql_fetch(status, &m_handle.value, SQLDA_VERSION1, m_out->sqlda());
    if (result == 0)
        return true;
    ISC_STATUS_ARRAY closing{};
    isc_dsql_free_statement(closing, &m_handle.value, DSQL_close);
    m_open = false;
    if (result != 100)
        check(status);
    return false;
}

QVariant Statement::value(int column) const
{
    if (column < 0 || column >= m_out->sqlda()->sqld)
        throw usage(QStringLiteral("No column %1 in the statement").arg(column));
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
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP v;
        std::memcpy(&v, data, sizeof v);
        return QDateTime(QDate::fromJulianDay(v.timestamp_date + kDateEpochJulianDay),
                         QTime::fromMSecsSinceStartOfDay(int(v.timestamp_time / kTimeUnitsPerMs)));
    }
    case SQL_TEXT:
        return QString::fromUtf8(data, var.sqllen).trimmed();
    case SQL_VARYING: {
        short length;
        std::memcpy(&length, data, sizeof length);
        return QString::fromUtf8(data + sizeof length, length).trimmed();
    }
    default:
        throw usage(operatorText(Text::ColumnTypeNotRead, {QString::number(column)}));
    }
}

QString Statement::plan() const
{
    const char item = isc_info_sql_get_plan;
    std::vector<char> info(16384);
    ISC_STATUS_ARRAY status{};
    isc_stmt_handle handle = m_handle.value;
    isc_dsql_sql_info(status, &handle, 1, &item, short(info.size()), info.data());
    check(status);
    if (info[0] != isc_info_sql_get_plan)
        return {};
    const int length = int(isc_vax_integer(info.data() + 1, 2));
    return QString::fromUtf8(info.data() + 3, length).trimmed();
}

qint32 nextNumber(Transaction &transaction, const QString &sql, const QVariantList &values)
{
    Statement query(transaction, sql);
    query.bindAll(values);
    query.execute(transaction);
    if (!query.next())
        return 1;
    const QVariant value = query.value(0);
    return value.isNull() ? 1 : value.toInt() + 1;
}

bool transactionActive(Attachment &attachment, qint64 number)
{
    Transaction transaction(attachment, {TransactionOptions::Isolation::ReadCommitted, true});
    Statement query(transaction, QStringLiteral("select count(*) from mon$transactions"
                                                " where mon$transaction_id = ?"));
    query.bind(0, number);
    query.execute(transaction);
    return query.next() && query.value(0).toLongLong() > 0;
}

// --- EventBlock ---------------------------------------------------------

EventBlock::EventBlock(const QStringList &names) : m_names(names)
{
    m_initial.append(kEventBlockVersion);
    for (const QString &name : names) {
        const QByteArray bytes = name.toUtf8();
        if (bytes.isEmpty() || bytes.size() > 255)
            throw ZvError(Text::EventNotRegistered, {name});
        m_initial.append(char(bytes.size()));
        m_initial.append(bytes);
        appendLittleEndian(m_initial, 0, 4);
    }
    if (m_initial.size() > std::numeric_limits<short>::max())
        throw ZvError(Text::EventNotRegistered, {names.join(u',')});
}

std::optional<std::vector<quint32>> EventBlock::counts(const QByteArray &block) const
{
    if (block.size() != m_initial.size() || block.isEmpty() || block.at(0) != kEventBlockVersion)
        return std::nullopt;
    std::vector<quint32> counts;
    qsizetype at = 1;
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        const int length = static_cast<unsigned char>(m_initial.at(at));
        // The names must be this block's, in its order.
        if (block.mid(at, 1 + length) != m_initial.mid(at, 1 + length))
            return std::nullopt;
        at += 1 + length;
        counts.push_back(readLittleEndian(block.constData() + at, 4));
        at += 4;
    }
    return counts;
}

QByteArray EventBlock::withCounts(const std::vector<quint32> &counts) const
{
    QByteArray block = m_initial;
    qsizetype at = 1;
    for (std::size_t i = 0; i < std::size_t(m_names.size()); ++i) {
        at += 1 + static_cast<unsigned char>(m_initial.at(at));
        const quint32 count = i < counts.size() ? counts[i] : 0;
        for (int b = 0; b < 4; ++b)
            block[at + b] = char((count >> (8 * b)) & 0xff);
        at += 4;
    }
    return block;
}

} // namespace fb
