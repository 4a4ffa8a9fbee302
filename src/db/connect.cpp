#include "db/connect.h"

#include "db/fb_client.h"

#include <QRegularExpression>

namespace {

// Attaches with the client library itself, bounded by kConnectBound, and
// detaches again: a server that does not answer fails here within the bound
// instead of holding the driver's own attach for minutes. A server that
// answers this answers the driver's attach right after it.
void probeServer(const QSqlDatabase &db)
{
    QByteArray dpb(1, char(isc_dpb_version1));
    const auto add = [&dpb](char item, const QByteArray &value) {
        dpb.append(item);
        dpb.append(char(std::min<qsizetype>(value.size(), 255)));
        dpb.append(value.left(255));
    };
    add(isc_dpb_user_name, db.userName().toUtf8());
    add(isc_dpb_password, db.password().toUtf8());
    add(isc_dpb_config,
        QStringLiteral("ConnectionTimeout = %1").arg(kConnectBound.count()).toUtf8());
    const QByteArray path = db.databaseName().toLocal8Bit();
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    isc_attach_database(status, short(path.size()), path.constData(), &handle,
                        short(dpb.size()), dpb.constData());
    if (status[0] == 1 && status[1] != 0)
        throw ZvError(ErrorKind::Database, fb::textOf(status));
    isc_detach_database(status, &handle);
}

} // namespace

void openWithinBound(QSqlDatabase &db)
{
    probeServer(db);
    if (!db.open())
        throw sqlError(db.lastError());
    if (const auto refusal = engineRefusal(fb::serverVersion(fb::handleOf(db)))) {
        db.close();
        throw ZvError(ErrorKind::Database, *refusal);
    }
}

bool stillConnected(const QSqlDatabase &db)
{
    const isc_db_handle handle = fb::handleOf(db);
    // A server that does not answer is cut off as soon as the bound passes.
    DatabaseWatchdog watchdog(handle, kPingBound, std::chrono::milliseconds::zero());
    ISC_STATUS_ARRAY status{};
    isc_db_handle ping = handle;
    fb_ping(status, &ping);
    return !watchdog.stop() && !(status[0] == 1 && status[1] != 0);
}

std::optional<QString> engineRefusal(const QString &serverVersion)
{
    static const QRegularExpression version(QStringLiteral("V(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = version.match(serverVersion);
    if (match.hasMatch() && match.captured(1).toInt() >= kMinimumEngineMajor)
        return std::nullopt;
    const QString found = match.hasMatch() ? match.captured(1) + u'.' + match.captured(2)
                                           : operatorText(Text::UnknownEngineVersion);
    return operatorText(Text::EngineTooOld, {found, minimumEngineText});
}

ZvError sqlError(const QSqlError &error, Text fallback, const QStringList &args)
{
    const QString text = error.text().trimmed();
    return text.isEmpty() ? ZvError(fallback, args) : ZvError(ErrorKind::Database, text);
}

void commitTransaction(QSqlDatabase &db)
{
    if (!db.commit())
        throw sqlError(db.lastError(), Text::TransactionNotCommitted);
}

void abandonTransaction(Database &database, DatabaseWatchdog &watchdog,
                        std::exception_ptr failure)
{
    // The rollback runs after the watch: a cancel landing in it would leave
    // the transaction open on the server with its locks.
    const bool cancelled = watchdog.stop();
    // On a cut connection the rollback fails, but it still lets the driver
    // forget the transaction.
    database.connection().rollback();
    // The next operation opens a new connection with the same path and
    // login, within its own bound (Database::reopenIfLost): opening it here
    // would keep this failure waiting.
    if (watchdog.cutConnection())
        database.close();
    if (cancelled)
        throw ZvError(Text::DatabaseNotResponding);
    std::rethrow_exception(failure);
}
