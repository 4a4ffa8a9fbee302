// Download speed against the wire limit, and the processor time spent
// waiting on a silent terminal; then the window's pane filled by an unpaced
// download. Usage: bench-download [RECORDS] [WAIT_SECONDS] [PANE_RECORDS]
// zvterm-sim is taken from ZV_BIN_DIR, or from this program's folder.

#include "core/error.h"
#include "dayfile/journal.h"
#include "support/terminal_sim.h"
#include "terminal/paket.h"
#include "terminal/qt_serial_line.h"
#include "terminal/record_line.h"

#include "app/collector.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "db/transfer.h"
#include "settings/memory_registry.h"
#include "settings/serial_devices.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QFile>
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
    DownloadRecords(line, [&](const QString &text) {
        if (journal)
            journal->add(text);
        ++received;
        seconds = double(clock.nsecsElapsed()) / 1e9;
    });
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

// Resident memory of this process in MB.
double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// The window's pane, offscreen, filled by a run of `records` records from
// the simulator without pacing: the time per line over the first and the
// last thousand lines, and the idle window's resident memory.
bool windowPane(int records)
{
    TerminalSim sim({"--records", QString::number(records), "--baud", "0"});
    if (!startSim(sim))
        return false;
    QTemporaryDir days;
    MemoryRegistry registry;
    SettingsStore settings(registry);
    settings.write(settings::logFolder, days.path());
    settings.write(settings::databaseName, days.filePath(QStringLiteral("none.fdb")));
    setSerialDevice(registry, 2, sim.linkPath());
    FakePrompts prompts;
    SystemClock clock;
    QtSerialLine line;
    Database database;
    Collector collector(settings, registry, line, prompts, clock, transferThrough(database));
    TMainForm window(collector, settings, registry, database, prompts, clock);
    window.show();
    QCoreApplication::processEvents();
    const double idle = residentMegabytes();

    constexpr int kSpan = 1000;
    QElapsedTimer clockRun;
    qint64 firstSpan = -1;
    qint64 lastSpanStart = -1;
    qint64 lastSpan = -1;
    QObject::connect(&collector, &Collector::recordsArrived, [&](int count) {
        if (count == 1)
            clockRun.start();
        else if (count == kSpan + 1)
            firstSpan = clockRun.nsecsElapsed();
        else if (count == records - kSpan)
            lastSpanStart = clockRun.nsecsElapsed();
        else if (count == records)
            lastSpan = clockRun.nsecsElapsed() - lastSpanStart;
    });
    collector.CollectLog();
    if (firstSpan < 0 || lastSpan < 0) {
        std::fprintf(stderr, "window pane: the run did not bring %d records\n", records);
        return false;
    }
    std::printf("window pane: %d records without pacing, %.3f ms per line over the first %d, "
                "%.3f ms per line over the last %d (ratio %.2f)\n",
                records, firstSpan / 1e6 / kSpan, kSpan, lastSpan / 1e6 / kSpan, kSpan,
                double(lastSpan) / double(firstSpan));
    std::printf("window: %.1f MB resident when idle (target 60), %.1f MB holding %lld lines\n",
                idle, residentMegabytes(), qlonglong(collector.pane().size()));
    return true;
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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

    const int paneRecords = arguments.size() > 3 ? arguments.at(3).toInt() : 30000;
    if (!windowPane(paneRecords))
        return 1;

    const bool met = ratio >= kSpeedTarget && share <= kWaitCpuTarget;
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
