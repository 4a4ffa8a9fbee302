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
// The destructor stops a simulator that is still running.
class TerminalSim
{
public:
    static constexpr std::chrono::milliseconds kStartBound{5000};
    static constexpr std::chrono::milliseconds kStopBound{5000};

    explicit TerminalSim(const QStringList &arguments = {});
    ~TerminalSim();

    // Starts the simulator and waits for its "ready"; false with error().
    bool start();
    QString linkPath() const;
    // Ends it with SIGTERM; its exit code, or -1 when it crashed or had to
    // be killed.
    int stop();
    // What it reported on stderr (complete after stop()).
    QString stderrText();
    QString error() const { return m_error; }

private:
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_stderr;
    QString m_error;
};
