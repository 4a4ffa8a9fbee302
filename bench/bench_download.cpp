// Download speed against the wire limit, and the processor time spent
// waiting on a silent terminal; the same over TCP, as to a serial device
// server, paced and unpaced next to the pseudo-terminal; then the window's
// pane filled by an unpaced download; the longest stall of the window's
// thread over a download at wire pace and over a transfer against a frozen
// server (a private one, started with scripts/fbserver.sh from ZV_SOURCE_DIR).
// Usage: bench-download [RECORDS] [WAIT_SECONDS] [PANE_RECORDS] [UNPACED_RECORDS]
// zvterm-sim is taken from ZV_BIN_DIR, or from this program's folder.

#include "core/error.h"
#include "dayfile/journal.h"
#include "support/terminal_sim.h"
#include "terminal/download.h"
#include "terminal/line_factory.h"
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
#include "support/firebird_fixture.h"
#include "support/private_server.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QFile>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <ctime>

namespace {

constexpr int kBaud = 19200;
// A request of 10 bytes and a record response of 26, 10 bits per byte.
constexpr double kWireRecordsPerSecond = kBaud / 10.0 / 36.0;
constexpr double kSpeedTarget = 0.95;
constexpr double kWaitCpuTarget = 0.02;
constexpr int kStallRecords = 1000;
constexpr double kStallTargetMs = 50;
// The stall meter's beat.
constexpr std::chrono::milliseconds kBeat{10};
// The chunk bound of the transfer that meets the frozen server.
constexpr std::chrono::milliseconds kFrozenChunkBound = std::chrono::seconds(3);
// How long start-up may wait for its database to open.
constexpr std::chrono::milliseconds kOpenBound = std::chrono::seconds(30);

// The longest lateness of a repeating timer of kBeat on this thread: how
// long the event loop was kept from its work at worst.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kBeat);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_worst = std::max(m_worst, now - m_last - qint64(kBeat.count()) * 1000000);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        // The wait since the last beat counts too.
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last - qint64(kBeat.count()) * 1000000);
        return double(m_worst) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

double processCpuSeconds()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) + double(used.tv_nsec) / 1e9;
}

PortSettings portOf(const QString &device)
{
    PortSettings port;
    port.device = device;
    return port;
}

// Runs one download on `line` to its end; its error, empty when the
// terminal had nothing left.
QString runDownload(Line &line, const QString &device, const Download::RecordHandler &onRecord,
                    const DownloadBounds &bounds = {})
{
    Download download(line, bounds);
    QString error;
    // The benchmark's own event loop, as a program's main loop runs it; a
    // test's wait would sleep between its turns and slow the exchange.
    QEventLoop loop;
    QObject::connect(&download, &Download::ended, &loop, [&](const QString &text) {
        error = text;
        loop.quit();
    });
    download.start(portOf(device), onRecord);
    loop.exec();
    return error;
}

bool startSim(TerminalSim &sim)
{
    if (sim.start())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
    return false;
}

// Records per second from the first request to the last record, over the
// line a run uses, to a simulator on a pseudo-terminal or listening on
// loopback; `baud` 0 is no pacing. With a journal folder, each line is on
// the disk in a journal there before the next request, as a run keeps it.
double downloadRate(int records, int baud = kBaud,
                    TerminalSim::Transport transport = TerminalSim::Transport::Pty,
                    const QString &journalFolder = {})
{
    TerminalSim sim({"--records", QString::number(records), "--baud", QString::number(baud)},
                    transport);
    if (!startSim(sim))
        return -1;
    std::optional<Journal> journal;
    if (!journalFolder.isEmpty()) {
        journal.emplace(journalPath(journalFolder, QStringLiteral("COM2")));
        journal->open();
    }
    ChosenLine line([] { return std::make_unique<QtSerialLine>(); });
    int received = 0;
    double seconds = 0;
    QElapsedTimer clock;
    clock.start();
    const QString error = runDownload(line, sim.device(), [&](const QString &text) {
        if (journal)
            journal->add(text);
        ++received;
        seconds = double(clock.nsecsElapsed()) / 1e9;
    });
    line.close();
    if (received != records || sim.stop() != 0) {
        std::fprintf(stderr, "download incomplete: %d of %d records %s\n", received, records,
                     qPrintable(error));
        return -1;
    }
    return received / seconds;
}

// Processor seconds per second while a download waits out its bound.
double waitCpuShare(std::chrono::milliseconds wait)
{
    TerminalSim sim({"--fault", "silent"});
    if (!startSim(sim))
        return -1;
    QtSerialLine line;
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // The time-out is the point of the exercise.
    runDownload(line, sim.linkPath(), [](const QString &) {}, DownloadBounds{wait, kBetweenBytesBound});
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

struct PaneSpans
{
    double first = -1;   // ms per line over the first kPaneSpan lines
    double last = -1;    // over the last kPaneSpan
    double idleMb = -1;
    double fullMb = -1;
    qsizetype lines = 0;
};
constexpr int kPaneSpan = 1000;

// A run of `records` records from the simulator without pacing, with the
// window's pane offscreen or with the collector alone (each line still
// synced to the journal): the time per line over the first and the last
// kPaneSpan lines, and the resident memory.
std::optional<PaneSpans> paneRun(int records, bool withWindow)
{
    TerminalSim sim({"--records", QString::number(records), "--baud", "0"});
    if (!startSim(sim))
        return std::nullopt;
    QTemporaryDir days(QDir::currentPath() + QStringLiteral("/bench-pane.XXXXXX"));
    MemoryRegistry registry;
    SettingsStore settings(registry);
    settings.write(settings::logFolder, days.path());
    settings.write(settings::databaseName, days.filePath(QStringLiteral("none.fdb")));
    setSerialDevice(registry, 2, sim.linkPath());
    FakePrompts prompts;
    SystemClock clock;
    QtSerialLine line;
    Database database;
    DatabaseTransferService transfer(database);
    Collector collector(settings, registry, line, prompts, clock, transfer);
    std::optional<TMainForm> window;
    if (withWindow) {
        window.emplace(collector, settings, registry, database, prompts, clock);
        window->show();
    }
    QCoreApplication::processEvents();
    PaneSpans spans;
    spans.idleMb = residentMegabytes();

    QElapsedTimer clockRun;
    qint64 firstSpan = -1;
    qint64 lastSpanStart = -1;
    qint64 lastSpan = -1;
    QObject::connect(&collector, &Collector::recordsArrived, [&](int count) {
        if (count == 1)
            clockRun.start();
        else if (count == kPaneSpan + 1)
            firstSpan = clockRun.nsecsElapsed();
        else if (count == records - kPaneSpan)
            lastSpanStart = clockRun.nsecsElapsed();
        else if (count == records)
            lastSpan = clockRun.nsecsElapsed() - lastSpanStart;
    });
    QEventLoop loop;
    QObject::connect(&collector, &Collector::runFinished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    collector.CollectLog();
    loop.exec();
    if (firstSpan < 0 || lastSpan < 0) {
        std::fprintf(stderr, "pane: the run did not bring %d records\n", records);
        return std::nullopt;
    }
    spans.first = firstSpan / 1e6 / kPaneSpan;
    spans.last = lastSpan / 1e6 / kPaneSpan;
    spans.fullMb = residentMegabytes();
    spans.lines = collector.pane().size();
    return spans;
}

// The window's pane against the collector alone over the same run.
bool windowPane(int records)
{
    const std::optional<PaneSpans> bare = paneRun(records, false);
    const std::optional<PaneSpans> shown = paneRun(records, true);
    if (!bare || !shown)
        return false;
    std::printf("window pane: %d records without pacing, %.3f ms per line over the first %d, "
                "%.3f ms per line over the last %d (ratio %.2f; target under 1 ms)\n",
                records, shown->first, kPaneSpan, shown->last, kPaneSpan,
                shown->last / shown->first);
    std::printf("collector alone, same run: %.3f ms per line over the first %d, %.3f over the "
                "last %d; the window's own share: %.3f and %.3f ms per line\n",
                bare->first, kPaneSpan, bare->last, kPaneSpan, shown->first - bare->first,
                shown->last - bare->last);
    std::printf("window: %.1f MB resident when idle (target 60), %.1f MB holding %lld lines\n",
                shown->idleMb, shown->fullMb, qlonglong(shown->lines));
    return true;
}

// A whole run in the offscreen window from the simulator at `baud`, into
// the database at `databasePath` (none when empty), with `beforeRun` done
// once the window has heard of its database and `afterRun` once the run
// ended; the longest stall of the window's thread from the start of the run
// to its end, -1 when it failed.
double windowStall(int records, int baud, const QString &databasePath,
                   const std::function<bool()> &beforeRun,
                   const std::function<void()> &afterRun = {}, bool *runOk = nullptr)
{
    TerminalSim sim({"--records", QString::number(records), "--baud", QString::number(baud)});
    if (!startSim(sim))
        return -1;
    QTemporaryDir days;
    MemoryRegistry registry = databasePath.isEmpty()
                                  ? MemoryRegistry()
                                  : fbtest::loginRegistry(fbtest::serverEnv().password);
    SettingsStore settings(registry);
    settings.write(settings::logFolder, days.path());
    settings.write(settings::databaseName, databasePath.isEmpty()
                                               ? days.filePath(QStringLiteral("none.fdb"))
                                               : databasePath);
    setSerialDevice(registry, 2, sim.linkPath());
    FakePrompts prompts;
    SystemClock clock;
    QtSerialLine line;
    Database database;
    DatabaseTransferService transfer(database, TransferBounds{kFrozenChunkBound, kLockWait});
    Collector collector(settings, registry, line, prompts, clock, transfer);
    TMainForm window(collector, settings, registry, database, prompts, clock);
    window.show();
    QElapsedTimer opening;
    opening.start();
    while (window.databaseState() == ConnectionKeeper::State::Opening
           && opening.elapsed() < kOpenBound.count()) {
        QEventLoop turn;
        QTimer::singleShot(kBeat, &turn, &QEventLoop::quit);
        turn.exec();
    }
    if (beforeRun && !beforeRun())
        return -1;
    StallMeter meter;
    QEventLoop loop;
    QObject::connect(&collector, &Collector::runFinished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    meter.start();
    collector.CollectLog();
    loop.exec();
    const double worst = meter.stop();
    // Before the database's owner is stopped, which a frozen server would hold.
    if (afterRun)
        afterRun();
    if (runOk)
        *runOk = collector.lastRunSucceeded();
    if (collector.pane().size() < records) {
        std::fprintf(stderr, "window: the run brought %lld of %d records\n",
                     qlonglong(collector.pane().size()), records);
        return -1;
    }
    return worst;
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
        std::fprintf(stderr, "usage: bench-download [RECORDS] [WAIT_SECONDS] [PANE_RECORDS] "
                             "[UNPACED_RECORDS]\n");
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
    const double rate = downloadRate(records, kBaud, TerminalSim::Transport::Pty, journalFolder.path());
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

    // Over TCP on loopback, as to a serial device server: without pacing
    // next to the pseudo-terminal, and paced against the wire limit.
    const int unpaced = arguments.size() > 4 ? arguments.at(4).toInt() : 10000;
    const double ptyUnpaced = downloadRate(unpaced, 0, TerminalSim::Transport::Pty);
    const double tcpUnpaced = downloadRate(unpaced, 0, TerminalSim::Transport::Tcp);
    if (ptyUnpaced < 0 || tcpUnpaced < 0)
        return 1;
    std::printf("download without pacing, %d records: %.0f records/s over TCP on loopback, "
                "%.0f records/s over the pseudo-terminal (TCP/pseudo-terminal %.2f)\n",
                unpaced, tcpUnpaced, ptyUnpaced, tcpUnpaced / ptyUnpaced);
    const double tcpPaced = downloadRate(records, kBaud, TerminalSim::Transport::Tcp);
    if (tcpPaced < 0)
        return 1;
    const double tcpRatio = tcpPaced / kWireRecordsPerSecond;
    std::printf("download over TCP: %d records paced at %d baud: %.1f records/s, %.3f of the wire "
                "limit (target %.2f)\n",
                records, kBaud, tcpPaced, tcpRatio, kSpeedTarget);

    const int paneRecords = arguments.size() > 3 ? arguments.at(3).toInt() : 30000;
    if (!windowPane(paneRecords))
        return 1;

    const double downloadStall = windowStall(kStallRecords, kBaud, {}, {});
    if (downloadStall < 0)
        return 1;
    std::printf("window thread: longest stall over a %d-record download at %d baud: %.1f ms "
                "(target under %.0f ms; ratio to target %.2f)\n",
                kStallRecords, kBaud, downloadStall, kStallTargetMs, downloadStall / kStallTargetMs);

    PrivateServer server;
    if (const QString failed = server.start(); !failed.isEmpty()) {
        std::fprintf(stderr, "private server: %s\n", qPrintable(failed));
        return 1;
    }
    const QString frozenPath =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("bench-frozen"));
    bool transferred = true;
    const double frozenStall =
        windowStall(5, 0, frozenPath, [&server] { return server.freeze(); },
                    [&server] { server.thaw(); }, &transferred);
    server.thaw();
    if (frozenStall < 0 || transferred)
        return 1;
    std::printf("window thread: longest stall over a run whose transfer meets a frozen server: "
                "%.1f ms (target under %.0f ms; ratio to target %.2f)\n",
                frozenStall, kStallTargetMs, frozenStall / kStallTargetMs);

    const bool met = ratio >= kSpeedTarget && tcpRatio >= kSpeedTarget && share <= kWaitCpuTarget
                     && downloadStall < kStallTargetMs && frozenStall < kStallTargetMs;
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
