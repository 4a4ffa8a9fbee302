#include "db/connect.h"

#include "db/fb_client.h"
#include "db/nondb.h"

#include <QRegularExpression>

namespace {

// The text of the server's refusal to start when the version is too old.
const QString olderEngineText = QStringLiteral(
    "Server baze podataka je verzija %1, a potrebna je verzija %2 ili novija!");
const QString unknownVersionText = QStringLiteral("nepoznata");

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
    add(isc_dpb_config, QStringLiteral("ConnectionTimeout = %1")
                            .arg(kConnectBound.count()).toUtf8());
    const QByteArray path = db.databaseName().toLocal8Bit();
    ISC_STATUS_ARRAY status{};
    isc_db_handle handle = 0;
    isc_attach_database(status, short(path.size()), path.constData(), &handle,
                        short(dpb.size()), dpb.constData());
    if (status[0] == 1 && status[1] != 0)
        throw ZvError(fb::textOf(status));
    isc_detach_database(status, &handle);
}

bool alive(const QSqlDatabase &db)
{
    const isc_db_handle handle = fb::handleOf(db);
    // A server that does not answer is cut off at once when the bound passes.
    DatabaseWatchdog watchdog(handle, kPingBound, std::chrono::milliseconds::zero());
    ISC_STATUS_ARRAY status{};
    isc_db_handle ping = handle;
    fb_ping(status, &ping);
    return !watchdog.stop() && !(status[0] == 1 && status[1] != 0);
}

} // namespace

QSqlDatabase addFirebirdConnection(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    if (!db.isValid())
        throw ZvError(QStringLiteral("Nije instaliran Firebird drajver (QIBASE)!"));
    return db;
}

void ConnectDatabase(QSqlDatabase &db, const QString &path, Registry &registry, Prompts &prompts)
{
    if (db.isOpen())
        db.close();
    // The driver always speaks SQL dialect 3 and never shows a login dialog.
    db.setDatabaseName(path);
    db.setHostName(QString());
    db.setPort(-1);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(GetSysPass(registry, prompts));
    openConnection(db);
}

void openConnection(QSqlDatabase &db)
{
    probeServer(db);
    if (!db.open())
        throw sqlError(db.lastError());
    if (const auto refusal = engineRefusal(fb::serverVersion(fb::handleOf(db)))) {
        db.close();
        throw ZvError(*refusal);
    }
}

bool reopenIfLost(QSqlDatabase &db)
{
    if (db.isOpen() && alive(db))
        return false;
    if (db.databaseName().isEmpty())
        throw ZvError(databaseClosedText);
    db.close();
    openConnection(db);
    return true;
}

std::optional<QString> engineRefusal(const QString &serverVersion)
{
    static const QRegularExpression version(QStringLiteral("V(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = version.match(serverVersion);
    if (match.hasMatch() && match.captured(1).toInt() >= kMinimumEngineMajor)
        return std::nullopt;
    const QString found = match.hasMatch()
                              ? match.captured(1) + u'.' + match.captured(2)
                              : unknownVersionText;
    return olderEngineText.arg(found, minimumEngineText);
}

ZvError sqlError(const QSqlError &error, const QString &fallback)
{
    const QString text = error.text().trimmed();
    return ZvError(text.isEmpty() ? fallback : text);
}

void commitTransaction(QSqlDatabase &db)
{
    if (!db.commit())
        throw sqlError(db.lastError(), transactionNotCommittedText);
}

void abandonTransaction(QSqlDatabase &db, DatabaseWatchdog &watchdog)
{
    // The rollback runs after the watch: a cancel landing in it would leave
    // the transaction open on the server with its locks.
    const bool cancelled = watchdog.stop();
    // On a cut connection the rollback fails, but it still lets the driver
    // forget the transaction.
    db.rollback();
    // The next operation opens the connection again (reopenIfLost), within
    // its own bound: opening it here would keep this one waiting.
    if (watchdog.cutConnection())
        db.close();
    if (cancelled)
        throw ZvError(databaseNotRespondingText);
    throw;
}
