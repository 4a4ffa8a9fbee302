/*
 * Runs zvterm-sim from ZV_BIN_DIR as a child process, on a link in its own temporary folder or on
 * TCP port 0, and reads its first stdout line to learn that it is ready. stop() sends SIGTERM and
 * kills the process if it outlasts kStopBound. Each read of stderr drains what the process has
 * buffered so far, so stop() and stderrText() append to m_stderr and earlier text is kept. For
 * Tcp, device() is only known once start() has read the address.
 */
#include "support/terminal_sim.h"

#include <QDir>
#include <QFileInfo>

TerminalSim::TerminalSim(const QStringList &arguments, Transport transport)
    : m_arguments(arguments), m_transport(transport)
{
}

TerminalSim::~TerminalSim()
{
    // stop() also returns at once when the process already finished, so calling it here after a
    // test's own stop() is fine.
    stop();
}

QString TerminalSim::linkPath() const
{
    // The port library locks a port by its base name, so every simulator
    // gets a name of its own.
    return m_dir.filePath(QStringLiteral("zvterm-") + QFileInfo(m_dir.path()).fileName());
}

QString TerminalSim::device() const
{
    return m_transport == Transport::Tcp ? m_tcpDevice : linkPath();
}

bool TerminalSim::start()
{
    const QString binDir = qEnvironmentVariable("ZV_BIN_DIR");
    if (binDir.isEmpty()) {
        m_error = QStringLiteral("ZV_BIN_DIR is not set");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QString program = QDir(binDir).filePath(QStringLiteral("zvterm-sim"));
    const QStringList line = m_transport == Transport::Tcp
                                 ? QStringList{QStringLiteral("--tcp"), QStringLiteral("0")}
                                 : QStringList{QStringLiteral("--link"), linkPath()};
    m_process.start(program, line + m_arguments);
    if (!m_process.waitForStarted(int(kStartBound.count()))) {
        m_error = program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    QByteArray output;
    // Reads until a newline arrives or a wait times out. Each wait gets the full bound, so the
    // whole read can take longer than kStartBound.
    while (!output.contains('\n') && m_process.waitForReadyRead(int(kStartBound.count())))
        output += m_process.readAllStandardOutput();
    const QByteArray ready = output.trimmed();
    if (m_transport == Transport::Tcp && ready.startsWith("ready tcp://")) {
        m_tcpDevice = QString::fromLatin1(ready.mid(6));
        return true;
    }
    // On a link, the trimmed output must be exactly "ready". On Tcp, any output without the
    // address fails.
    if (m_transport == Transport::Tcp || ready != "ready") {
        // Stopping first collects the simulator's stderr into m_stderr, which the message then
        // includes.
        stop();
        m_error = QStringLiteral("zvterm-sim did not get ready: ") + QString::fromLocal8Bit(output)
                + m_stderr;
        return false;
    }
    return true;
}

int TerminalSim::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    m_process.terminate();
    // A process still running after kStopBound is killed and reported as -1, whatever its exit
    // code.
    if (!m_process.waitForFinished(int(kStopBound.count()))) {
        m_process.kill();
        m_process.waitForFinished(int(kStopBound.count()));
        m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
        return -1;
    }
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString TerminalSim::stderrText()
{
    m_stderr += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_stderr;
}
