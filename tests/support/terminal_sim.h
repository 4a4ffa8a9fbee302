#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

// Runs zvterm-sim (from ZV_BIN_DIR) on a link in a temporary folder:
//
//     TerminalSim sim({"--records", "5", "--seed", "1", "--baud", "0"});
//     QVERIFY2(sim.start(), qPrintable(sim.error()));
//     line.open(PortSettings{sim.linkPath()});
//     ...
//     QCOMPARE(sim.stop(), 0);   // 0: every request was well formed
//
// With Transport::Tcp it listens on a free loopback port instead, as a
// serial device server; device() is then its tcp://127.0.0.1:PORT.
//
// The destructor stops a simulator that is still running.
class TerminalSim
{
public:
    enum class Transport { Pty, Tcp };

    static constexpr std::chrono::milliseconds kStartBound{5000};
    static constexpr std::chrono::milliseconds kStopBound{5000};

    explicit TerminalSim(const QStringList &arguments = {}, Transport transport = Transport::Pty);
    ~TerminalSim();

    // Starts the simulator and waits for its "ready"; false with error().
    bool start();
    QString linkPath() const;
    // What a port's device setting names to reach it: the link, or the
    // tcp:// address it listens on.
    QString device() const;
    // Ends it with SIGTERM; its exit code, or -1 when it crashed or had to
    // be killed.
    int stop();
    // What it reported on stderr (complete after stop()).
    QString stderrText();
    QString error() const { return m_error; }

private:
    QStringList m_arguments;
    Transport m_transport;
    QString m_tcpDevice;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_stderr;
    QString m_error;
};
