#include "app/health_check.h"

#include "app/console_prompts.h"
#include "app/sys_pass_store.h"
#include "core/durable.h"
#include "core/error.h"
#include "dayfile/dayfile.h"
#include "db/connection.h"
#include "settings/file_registry.h"
#include "settings/port_override.h"
#include "settings/registry_strings.h"
#include "settings/serial_devices.h"
#include "settings/settings_table.h"
#include "settings/system_registry.h"
#include "terminal/tcp_line.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTextStream>

#include <chrono>

namespace {

const QString kGlavni = kProductKey + QStringLiteral("\\Glavni");
// Where COMPort comes from when the command line names the port.
const QString kPortOption = QStringLiteral("--port");
const QString kPorts = kProductKey + QStringLiteral("\\Ports");

constexpr IntSetting kIntSettings[] = {settings::comPort,     settings::dataBits,
                                       settings::stopBits,    settings::parity,
                                       settings::logInterval, settings::formVersion,
                                       settings::placementFlags, settings::showCmd,
                                       settings::pixelsPerInch,  settings::visible};
constexpr TextSetting kTextSettings[] = {settings::databaseName, settings::logFolder,
                                         settings::events, settings::minMaxPos,
                                         settings::normPos};
// What --check lists: the collection's own settings.
constexpr IntSetting kListedInts[] = {settings::comPort, settings::dataBits, settings::stopBits,
                                      settings::parity, settings::logInterval};
constexpr TextSetting kListedTexts[] = {settings::databaseName, settings::logFolder,
                                        settings::events};

QString name(const char *text)
{
    return QString::fromLatin1(text);
}

bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

bool isIntSetting(const QString &value)
{
    for (const IntSetting &s : kIntSettings) {
        if (sameName(value, s.name))
            return true;
    }
    return false;
}

bool isTextSetting(const QString &value)
{
    for (const TextSetting &s : kTextSettings) {
        if (sameName(value, s.name))
            return true;
    }
    // The placement kept for one screen size: NormPos(1280x1024).
    static const QRegularExpression perScreen(QStringLiteral("^(NormPos|MinMaxPos)\\(\\d+x\\d+\\)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    return perScreen.match(value).hasMatch();
}

// The login values each root may hold under Software\TRELO Computers.
bool isLoginValue(RegRoot root, const QString &value)
{
    if (root == RegRoot::CurrentUser)
        return sameName(value, settings::userServerName.name) || sameName(value, settings::sysFile.name);
    return sameName(value, settings::serverName.name) || sameName(value, settings::sysPass.name)
           || sameName(value, settings::sysPassDefault.name);
}

void auditRoot(const MemoryRegistry &registry, RegRoot root, const QString &source,
               QStringList &problems)
{
    static const QRegularExpression portName(QStringLiteral("^COM[1-9][0-9]*$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const auto &keys = registry.keys(root);
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        for (auto v = key->values.cbegin(); v != key->values.cend(); ++v) {
            const QString valueName = key->names.value(v.key());
            const QString shown = key->path + u'\\' + valueName;
            bool known = false;
            bool number = false;
            if (root == RegRoot::CurrentUser && key->path.compare(kGlavni, Qt::CaseInsensitive) == 0) {
                number = isIntSetting(valueName);
                known = number || isTextSetting(valueName);
            } else if (root == RegRoot::CurrentUser
                       && key->path.compare(kPorts, Qt::CaseInsensitive) == 0) {
                known = portName.match(valueName).hasMatch();
            } else if (key->path.compare(kCompanyKey, Qt::CaseInsensitive) == 0) {
                known = isLoginValue(root, valueName);
            }
            if (!known) {
                problems << operatorText(Text::CheckUnknownValue, {shown, source});
            } else if (!v->isString()) {
                problems << operatorText(Text::InvalidDataType, {shown}) + QStringLiteral(" (")
                                + source + u')';
            } else if (number) {
                bool ok = false;
                v->text.toInt(&ok, 10);
                if (!ok)
                    problems << operatorText(Text::CheckNotANumber, {shown, source});
            }
        }
    }
}

// The value `name` under `key` of `root` with its source, or nothing.
std::optional<std::pair<QString, QString>> stored(const Registry &registry, RegRoot root,
                                                  const QString &key, const char *valueName,
                                                  const QString &source)
{
    const auto value = registry.value(root, key, name(valueName));
    if (!value)
        return std::nullopt;
    const QString text = value->type == RegValue::Type::Dword
                             ? QStringLiteral("dword:%1").arg(value->dword, 8, 16, QLatin1Char('0'))
                             : value->text;
    return std::make_pair(text, source);
}

// A setting read as a run reads it, without creating its key as the store
// does: the check changes nothing.
QString readText(const Registry &registry, const TextSetting &setting)
{
    const auto value = registry.value(RegRoot::CurrentUser, kGlavni, name(setting.name));
    if (!value)
        return name(setting.fallback);
    if (!value->isString())
        throw ZvError(Text::InvalidDataType, {name(setting.name)});
    return value->text;
}

int readInt(const Registry &registry, const IntSetting &setting)
{
    bool ok = false;
    const int value = readText(registry, {setting.name, ""}).toInt(&ok, 10);
    return ok ? value : setting.fallback;
}

QString settingLine(const QString &settingName, const std::optional<std::pair<QString, QString>> &found,
                    const QString &fallback)
{
    return found ? operatorText(Text::CheckSetting, {settingName, found->first, found->second})
                 : operatorText(Text::CheckSetting,
                                {settingName, fallback, operatorText(Text::CheckDefault)});
}

// Empty when the files parse and hold nothing unknown or mistyped.
QString settingsLine(const QString &userFile, const QString &machineFile, bool &ok)
{
    QStringList problems;
    const auto load = [&](const QString &file, RegRoot root) {
        QFile in(file);
        if (!in.exists())
            return MemoryRegistry();
        if (!in.open(QIODevice::ReadOnly)) {
            problems << operatorText(Text::RegistryFileNotRead, {file, in.errorString()});
            return MemoryRegistry();
        }
        try {
            return parseRegistryFile(in.readAll(), root, file);
        } catch (const ZvError &e) {
            problems << e.text();
            return MemoryRegistry();
        }
    };
    const MemoryRegistry user = load(userFile, RegRoot::CurrentUser);
    const MemoryRegistry machine = load(machineFile, RegRoot::LocalMachine);
    problems << settingsProblems(user, userFile, machine, machineFile);
    ok = problems.isEmpty();
    return ok ? operatorText(Text::CheckSettingsOk, {userFile + QStringLiteral(", ") + machineFile})
              : operatorText(Text::CheckSettingsFailed, {problems.join(QStringLiteral("; "))});
}

QString portLine(const QString &port, const QString &device, bool &ok)
{
    ok = false;
    if (isTcpDevice(device)) {
        const auto address = parseTcpDevice(device);
        if (!address)
            return operatorText(Text::CheckPortFailed,
                                {port, device, operatorText(Text::TcpDeviceMalformed)});
        QTcpSocket socket;
        socket.connectToHost(address->host, address->port);
        // Nothing else runs here: the check waits for its answer outside any
        // loop, as long as a run would.
        if (!socket.waitForConnected(int(kTcpConnectBound.count())))
            return operatorText(Text::CheckPortFailed, {port, device, socket.errorString()});
        socket.abort();
        ok = true;
        return operatorText(Text::CheckPortReachable, {port, device});
    }
#ifndef Q_OS_WIN
    if (!QFileInfo::exists(device))
        return operatorText(Text::CheckPortFailed,
                            {port, device, operatorText(Text::CheckPortMissing)});
#endif
    // The port library refuses a port another program holds open.
    QSerialPort serial;
    serial.setPortName(device);
    if (!serial.open(QIODevice::ReadWrite)) {
        const QString why = serial.error() == QSerialPort::PermissionError
                                ? operatorText(Text::CheckPortBusy) + QStringLiteral(": ")
                                      + serial.errorString()
                                : serial.errorString();
        return operatorText(Text::CheckPortFailed, {port, device, why});
    }
    serial.close();
    ok = true;
    return operatorText(Text::CheckPortOk, {port, device});
}

bool hasDateIndexes(Connection &database)
{
    return inTransaction(database, [](fb::Transaction &transaction) {
        fb::Statement query(transaction, QStringLiteral(
            "select count(distinct s.rdb$field_name) from rdb$indices i"
            " join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
            " where i.rdb$relation_name = 'ZV_LOG' and s.rdb$field_position = 0"
            " and coalesce(i.rdb$index_inactive, 0) = 0"
            " and s.rdb$field_name in ('DATUM_IN', 'DATUM_OUT')"));
        query.execute(transaction);
        return query.next() && query.value(0).toInt() == 2;
    });
}

QString databaseLine(Registry &registry, const QString &path, const QString &machineFile, bool &ok)
{
    ok = false;
    if (path.isEmpty())
        return operatorText(Text::CheckDatabaseNotSet);
    ConsolePrompts prompts;
    Connection database;
    try {
        database.open(storedLogin(path, registry, prompts));
    } catch (const std::exception &e) {
        QString why = errorText(e).simplified();
        if (const QString hint = loginHint(registry, why, machineFile); !hint.isEmpty())
            why += u' ' + hint;
        return operatorText(Text::CheckDatabaseFailed, {path, why});
    }
    try {
        if (!hasDateIndexes(database)) {
            database.close();
            return operatorText(Text::CheckDatabaseFailed,
                                {path, operatorText(Text::CheckIndexesMissing)});
        }
    } catch (const std::exception &e) {
        database.close();
        return operatorText(Text::CheckDatabaseFailed, {path, errorText(e).simplified()});
    }
    database.close();
    ok = true;
    return operatorText(Text::CheckDatabaseOk, {path});
}

} // namespace

QString stateFolder(const QString &dayFileFolder)
{
    // systemd lists every StateDirectory, colon-separated; the first is ours.
    const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(u':', 0, 0);
    return state.isEmpty() ? dayFileFolder : state;
}

QString lastRunFile(const QString &folder, const QString &port)
{
    return QDir(folder).filePath(QStringLiteral("zelvanor-%1.last-run").arg(port));
}

void recordSuccessfulRun(const QString &folder, const QString &port, const QDateTime &when)
{
    QSaveFile file(lastRunFile(folder, port));
    const QByteArray text = when.toString(Qt::ISODate).toUtf8() + '\n';
    // A monitoring aid: a failure to note the time must not fail the run.
    if (openPrivate(file) && file.write(text) == text.size())
        file.commit();
}

std::optional<QDateTime> lastSuccessfulRun(const QString &folder, const QString &port)
{
    QFile file(lastRunFile(folder, port));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QDateTime when =
        QDateTime::fromString(QString::fromUtf8(file.readLine(64)).trimmed(), Qt::ISODate);
    return when.isValid() ? std::optional(when) : std::nullopt;
}

QStringList settingsProblems(const MemoryRegistry &user, const QString &userSource,
                             const MemoryRegistry &machine, const QString &machineSource)
{
    QStringList problems;
    auditRoot(user, RegRoot::CurrentUser, userSource, problems);
    auditRoot(machine, RegRoot::LocalMachine, machineSource, problems);
    return problems;
}

QStringList effectiveSettings(const Registry &registry, const QString &userSource,
                              const QString &machineSource, const QString &comPortSource)
{
    QStringList lines;
    for (const IntSetting &s : kListedInts) {
        const bool overridden =
            !comPortSource.isEmpty() && qstrcmp(s.name, settings::comPort.name) == 0;
        lines << settingLine(name(s.name),
                             stored(registry, RegRoot::CurrentUser, kGlavni, s.name,
                                    overridden ? comPortSource : userSource),
                             QString::number(s.fallback));
    }
    for (const TextSetting &s : kListedTexts)
        lines << settingLine(name(s.name),
                             stored(registry, RegRoot::CurrentUser, kGlavni, s.name, userSource),
                             name(s.fallback));
    // A mistyped COMPort or device is listed as it is; the settings check
    // below names the fault.
    try {
        const int comPort = readInt(registry, settings::comPort);
        const QString port = QStringLiteral("COM%1").arg(comPort);
        const QString device = serialDevice(registry, comPort);
        lines << settingLine(QStringLiteral("Ports\\") + port,
                             stored(registry, RegRoot::CurrentUser, kPorts, qPrintable(port),
                                    userSource),
                             device);
    } catch (const RegistryDamaged &) {
        throw;
    } catch (const ZvError &) {
    }
    auto server = stored(registry, settings::serverName.root, name(settings::serverName.key),
                         settings::serverName.name, machineSource);
    if (!server)
        server = stored(registry, settings::userServerName.root,
                        name(settings::userServerName.key), settings::userServerName.name,
                        userSource);
    lines << settingLine(name(settings::serverName.name), server, QString());
    lines << operatorText(Text::CheckSetting,
                          {name(settings::sysPass.name),
                           operatorText(sysPassIsSet(registry) ? Text::CheckPasswordSet
                                                               : Text::CheckPasswordNotSet),
                           machineSource});
    return lines;
}

bool runHealthCheck(std::optional<int> comPort)
{
    QTextStream out(stdout);
    const QString userFile = userRegistryFile();
    const QString machineFile = machineRegistryFile();
    std::unique_ptr<Registry> registry = openSystemRegistry();
    if (comPort)
        registry = std::make_unique<PortOverride>(std::move(registry), *comPort);
#ifdef Q_OS_WIN
    const QString userSource = QStringLiteral("HKEY_CURRENT_USER");
    const QString machineSource = QStringLiteral("HKEY_LOCAL_MACHINE");
#else
    const QString &userSource = userFile;
    const QString &machineSource = machineFile;
#endif

    bool all = true;
    bool ok = true;
    QString settingsCheck;
    try {
        for (const QString &line : effectiveSettings(*registry, userSource, machineSource,
                                                     comPort ? kPortOption : QString()))
            out << line << Qt::endl;
#ifdef Q_OS_WIN
        settingsCheck = operatorText(Text::CheckSettingsOk,
                                     {userSource + QStringLiteral(", ") + machineSource});
#else
        settingsCheck = settingsLine(userFile, machineFile, ok);
#endif
    } catch (const ZvError &e) {
        ok = false;
        settingsCheck = operatorText(Text::CheckSettingsFailed, {e.text()});
    }
    out << settingsCheck << Qt::endl;
    all = all && ok;

    // The checks below read the settings the way a run does; a value that
    // cannot be read fails them with the reason.
    QString port = QStringLiteral("COM?");
    QString folder;
    try {
        const int comPort = readInt(*registry, settings::comPort);
        port = QStringLiteral("COM%1").arg(comPort);
        out << portLine(port, serialDevice(*registry, comPort), ok) << Qt::endl;
        all = all && ok;
        out << databaseLine(*registry, readText(*registry, settings::databaseName), machineSource,
                            ok)
            << Qt::endl;
        all = all && ok;
        folder = stateFolder(dayFileFolder(readText(*registry, settings::logFolder)));
    } catch (const ZvError &e) {
        out << operatorText(Text::CheckSettingsFailed, {e.text()}) << Qt::endl;
        return false;
    }

    // A fresh installation has not run yet; that is no fault.
    const QString file = QDir::toNativeSeparators(lastRunFile(folder, port));
    if (const auto last = lastSuccessfulRun(folder, port))
        out << operatorText(Text::CheckLastRun, {last->toString(Qt::ISODate), file}) << Qt::endl;
    else
        out << operatorText(Text::CheckNoRunYet, {file}) << Qt::endl;
    return all;
}
