#include "support/private_server.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>

namespace {

constexpr std::chrono::milliseconds kScriptBound = std::chrono::seconds(60);

} // namespace

PrivateServer::~PrivateServer()
{
    if (m_dir) {
        thaw();
        script(QStringLiteral("stop"));
    }
    for (const auto &[name, value] : m_replaced) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QString PrivateServer::script(const QString &command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/scripts/fbserver.sh"),
            {command, m_dir->path()});
    if (!p.waitForFinished(int(kScriptBound.count()))) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("fbserver.sh %1 did not end").arg(command);
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromLocal8Bit(p.readAll());
    return {};
}

QString PrivateServer::start()
{
    const QString base = qEnvironmentVariable("ZV_TEST_TMP", QDir::tempPath());
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/server-XXXXXX"));
    if (!m_dir->isValid())
        return QStringLiteral("cannot make a folder under %1").arg(base);
    if (const QString failed = script(QStringLiteral("start")); !failed.isEmpty())
        return failed;
    QFile env(m_dir->filePath(QStringLiteral("env")));
    if (!env.open(QIODevice::ReadOnly))
        return QStringLiteral("fbserver.sh wrote no %1").arg(env.fileName());
    for (const QByteArray &line : env.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (!line.startsWith("export ZV_FB_") || eq <= 0)
            continue;
        const QByteArray name = line.mid(7, eq - 7);
        if (std::none_of(m_replaced.begin(), m_replaced.end(),
                         [&](const auto &kept) { return kept.first == name; }))
            m_replaced.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                              ? std::optional(qgetenv(name.constData()))
                                              : std::nullopt);
        qputenv(name.constData(), line.mid(eq + 1).replace('\'', ""));
    }
    return {};
}

QString PrivateServer::restart()
{
    return m_dir ? script(QStringLiteral("restart")) : QStringLiteral("no server was started");
}

qint64 PrivateServer::pid() const
{
    QFile file(m_dir ? m_dir->filePath(QStringLiteral("pid")) : QString());
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

bool PrivateServer::freeze()
{
    const qint64 server = pid();
    return server > 0 && ::kill(pid_t(server), SIGSTOP) == 0;
}

bool PrivateServer::thaw()
{
    const qint64 server = pid();
    return server > 0 && ::kill(pid_t(server), SIGCONT) == 0;
}
