#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A Firebird server of the caller's own on loopback (scripts/fbserver.sh,
// found through ZV_SOURCE_DIR), which it can freeze and thaw by its process
// id. start() points the fixture's variables (ZV_FB_HOST and the rest) at
// it; the destructor thaws and stops it and gives the variables back their
// earlier values, so later tests of the process use the shared server again.
class PrivateServer
{
public:
    PrivateServer() = default;
    ~PrivateServer();
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // Empty when the server listens, else what went wrong.
    QString start();
    // Stops and starts it again on the same port, password and databases,
    // as a site's server restarts; empty when it listens again.
    QString restart();
    // SIGSTOP and SIGCONT of the server's process.
    bool freeze();
    bool thaw();

private:
    QString script(const QString &command);
    qint64 pid() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    // The variables start() replaced, with their values before (none: unset).
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_replaced;
};
