// Download speed against the wire limit, and the processor time spent
// waiting on a silent terminal. Usage: bench-download [RECORDS] [WAIT_SECONDS]
// zvterm-sim is taken from ZV_BIN_DIR, or from this program's folder.

#include "core/error.h"
#include "dayfile/journal.h"
#include "support/terminal_sim.h"
#include "terminal/paket.h"
#include "terminal/qt_serial_line.h"
#include "terminal/record_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <ctime>

namespace {

constexpr int kBaud = 19200;
// A request of 10 bytes and a record response of 26, 10 bits per byte.
constexpr double kWireRecordsPerSecond = kBaud / 10.0 / 36.0;
constexpr double kSpeedTarget = 0.95;
constexpr double kWaitCpuTarget = 0.02;

double processCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

bool startSim(TerminalSim &sim)
{
    if (sim.start())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
    return false;
}

// Records per second from the first request to the last record. With a
// journal folder, each line is on the disk in a journal there before the
// next request, as a run keeps it.
double downloadRate(int records, const QString &journalFolder = {})
{
    TerminalSim sim({"--records", QString::number(records), "--baud", QString::number(kBaud)});
    if (!startSim(sim))
        return -1;
    std::optional<Journal> journal;
    if (!journalFolder.isEmpty()) {
        journal.emplace(journalPath(journalFolder, QStringLiteral("COM2")));
        journal->open();
    }
    QtSerialLine line;
    line.open(PortSettings{sim.linkPath()});
    int received = 0;
    double seconds = 0;
    QElapsedTimer clock;
    clock.start();
    DownloadRecords(
        line,
        [&](const QString &text) {
            if (journal)
                journal->receive(text);
            ++received;
            seconds = double(clock.nsecsElapsed()) / 1e9;
        },
        [&] {
            if (journal)
                journal->sync();
        });
    if (journal)
        journal->sync();
    line.close();
    if (received != records || sim.stop() != 0) {
        std::fprintf(stderr, "download incomplete: %d of %d records\n", received, records);
        return -1;
    }
    return received / seconds;
}

// Processor seconds per second while ReceivePaket waits out its bound.
double waitCpuShare(std::chrono::milliseconds wait)
{
    TerminalSim sim({"--fault", "silent"});
    if (!startSim(sim))
        return -1;
    QtSerialLine line;
    line.open(PortSettings{sim.linkPath()});
    TPaket paket;
    paket.Code = kRecordRequest;
    SendPaket(paket, line);
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    try {
        ReceivePaket(paket, line, ReceiveBounds{wait, kBetweenBytesBound});
    } catch (const ZvError &) {
        // The time-out is the point of the exercise.
    }
    const double share = (processCpuSeconds() - cpuBefore) / (double(clock.nsecsElapsed()) / 1e9);
    line.close();
    sim.stop();
    return share;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("ZV_BIN_DIR"))
        qputenv("ZV_BIN_DIR", QCoreApplication::applicationDirPath().toLocal8Bit());
    const QStringList arguments = app.arguments();
    const int records = arguments.size() > 1 ? arguments.at(1).toInt() : 300;
    const int waitSeconds = arguments.size() > 2 ? arguments.at(2).toInt() : 5;
    if (records < 1 || waitSeconds < 1) {
        std::fprintf(stderr, "usage: bench-download [RECORDS] [WAIT_SECONDS]\n");
        return 2;
    }

    const double bare = downloadRate(records);
    if (bare < 0)
        return 1;
    std::printf("download: %d records at %d baud without a journal: %.1f records/s, %.3f of the "
                "wire limit (%.1f records/s)\n",
                records, kBaud, bare, bare / kWireRecordsPerSecond, kWireRecordsPerSecond);
    // The journal lies where day files would: on a disk, not in memory.
    QTemporaryDir journalFolder(QDir::currentPath() + QStringLiteral("/bench-download.XXXXXX"));
    const double rate = downloadRate(records, journalFolder.path());
    if (rate < 0)
        return 1;
    const double ratio = rate / kWireRecordsPerSecond;
    std::printf("download: %d records at %d baud, each line synced to the journal in %s before "
                "the next request: %.1f records/s, %.3f of the wire limit (target %.2f); "
                "%.2f ms more per record\n",
                records, kBaud, qPrintable(journalFolder.path()), rate, ratio, kSpeedTarget,
                1000.0 / rate - 1000.0 / bare);

    const double share = waitCpuShare(std::chrono::seconds(waitSeconds));
    if (share < 0)
        return 1;
    std::printf("silent terminal: %.4f CPU seconds per second of waiting over %d s (target %.2f)\n",
                share, waitSeconds, kWaitCpuTarget);

    const bool met = ratio >= kSpeedTarget && share <= kWaitCpuTarget;
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
