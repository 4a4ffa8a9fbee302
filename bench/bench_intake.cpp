// Intake figures: --process of large day files (peak memory and lines per
// second), and a download against the wire limit and the durable limit,
// which adds one sync of the journal per record. Needs the variables of
// scripts/fbserver.sh (source DIR/env) for the database; zelvanor-collect
// and zvterm-sim are taken from ZV_BIN_DIR, or from this program's folder.
//
//     bench-intake [SMALL_LINES] [LARGE_LINES] [RECORDS]

#include "core/durable.h"
#include "support/firebird_fixture.h"
#include "support/measured_run.h"
#include "support/site_settings.h"
#include "support/terminal_sim.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

constexpr int kBaud = 19200;
// A request of 10 bytes and a record response of 26, 10 bits per byte.
constexpr double kWireRecordsPerSecond = kBaud / 10.0 / 36.0;
constexpr double kMemoryTargetMb = 64;
constexpr double kLinearTarget = 0.9;
constexpr double kDurableTarget = 0.97;
constexpr int kSyncSamples = 150;
constexpr auto kRunBound = std::chrono::seconds(600);

QString binDir()
{
    const QString fromEnv = qEnvironmentVariable("ZV_BIN_DIR");
    return fromEnv.isEmpty() ? QCoreApplication::applicationDirPath() : fromEnv;
}

QProcessEnvironment siteEnvironment(const QDir &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZELVANOR_USER_REGISTRY"), dir.filePath(QStringLiteral("user.reg")));
    env.insert(QStringLiteral("ZELVANOR_MACHINE_REGISTRY"), dir.filePath(QStringLiteral("machine.reg")));
    env.insert(QStringLiteral("ZV_BIN_DIR"), binDir());
    return env;
}

struct ProcessFigures
{
    double megabytes = -1;
    double linesPerSecond = -1;
};

ProcessFigures processFile(int lines, int passageEvery)
{
    QTemporaryDir dir;
    const QDir site(dir.path());
    const QString database =
        fbtest::createTestDatabase(fbtest::Where::Server, QStringLiteral("bench-process"));
    writeSiteSettings(site.filePath(QStringLiteral("user.reg")), site.filePath(QStringLiteral("machine.reg")),
                      2, QStringLiteral("/nonexistent/tty"), dir.path(), database);
    const QString path = site.filePath(QStringLiteral("2024_3_5.txt"));
    if (!writeLargeDayFile(path, lines, passageEvery))
        return {};
    const MeasuredRun run = runMeasured(binDir() + QStringLiteral("/zelvanor-collect"),
                                        {QStringLiteral("--process"), path},
                                        siteEnvironment(site), dir.path(), kRunBound);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "--process of %d lines failed:\n%s\n", lines, qPrintable(run.output));
        return {};
    }
    return {double(run.peakRssKb) / 1024.0, lines / run.seconds};
}

// Seconds per sync of one record's entry: appended to a growing file, or
// written into room kept ahead, as the journal does. One sync per record's
// time on the wire, as in a download: a disk that is left alone between
// syncs answers them otherwise than one synced back to back.
double syncSeconds(const QString &folder, bool preallocated)
{
    const auto recordTime = std::chrono::microseconds(qint64(1e6 / kWireRecordsPerSecond));
    QFile file(QDir(folder).filePath(preallocated ? QStringLiteral("room") : QStringLiteral("growing")));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return -1;
    const QByteArray entry = "R05.03.2024 08:00:00 - UserID: 1017 / Normal - OK [F1]\n";
    QString reason;
    if (preallocated
        && !writeDurablyAt(file, 0, QByteArray(qint64(kSyncSamples) * entry.size(), '\0'), reason))
        return -1;
    qint64 nanoseconds = 0;
    for (int i = 0; i < kSyncSamples; ++i) {
        std::this_thread::sleep_for(recordTime);
        QElapsedTimer clock;
        clock.start();
        if (!writeDurablyAt(file, qint64(i) * entry.size(), entry, reason))
            return -1;
        nanoseconds += clock.nsecsElapsed();
    }
    return double(nanoseconds) / 1e9 / kSyncSamples;
}

// Records per second of a one-shot zelvanor-collect from the port's
// opening to its closing, with the day files and the journal in `folder`.
double downloadRate(int records, const QString &folder)
{
    TerminalSim sim({"--records", QString::number(records), "--baud", QString::number(kBaud)});
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return -1;
    }
    const QDir site(folder);
    writeSiteSettings(site.filePath(QStringLiteral("user.reg")), site.filePath(QStringLiteral("machine.reg")),
                      2, sim.linkPath(), folder, QString());
    QProcess run;
    run.setProcessEnvironment(siteEnvironment(site));
    run.setWorkingDirectory(folder);
    run.start(binDir() + QStringLiteral("/zelvanor-collect"));
    QElapsedTimer clock;
    clock.start();
    double opened = -1;
    double closed = -1;
    QByteArray said;
    while (closed < 0 && run.waitForReadyRead(int(std::chrono::milliseconds(kRunBound).count()))) {
        while (run.canReadLine()) {
            const QByteArray line = run.readLine();
            said += line;
            const double now = double(clock.nsecsElapsed()) / 1e9;
            if (line.contains("Veza uspesno uspostavljena!"))
                opened = now;
            else if (line.contains("Prenos podataka zavrsen"))
                closed = now;
        }
    }
    run.waitForFinished();
    if (sim.stop() != 0 || opened < 0 || closed <= opened) {
        std::fprintf(stderr, "download of %d records did not complete; the collector said:\n%s%s",
                     records, said.constData(), run.readAllStandardError().constData());
        return -1;
    }
    return records / (closed - opened);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int small = args.size() > 1 ? args[1].toInt() : 200'000;
    const int large = args.size() > 2 ? args[2].toInt() : 1'000'000;
    const int records = args.size() > 3 ? args[3].toInt() : 500;
    bool met = true;

    try {
        // Mostly lines the transfer passes over, then a passage in ten,
        // which the database writes.
        for (const int passageEvery : {1000, 10}) {
            const ProcessFigures a = processFile(small, passageEvery);
            const ProcessFigures b = processFile(large, passageEvery);
            if (a.linesPerSecond < 0 || b.linesPerSecond < 0)
                return 1;
            const double linear = b.linesPerSecond / a.linesPerSecond;
            std::printf("--process, one line in %d a passage:\n", passageEvery);
            std::printf("  %9d lines: peak %.1f MB resident, %.0f lines/s\n", small, a.megabytes,
                        a.linesPerSecond);
            std::printf("  %9d lines: peak %.1f MB resident, %.0f lines/s\n", large, b.megabytes,
                        b.linesPerSecond);
            std::printf("  memory target under %.0f MB for both; rate at %d over rate at %d: %.3f "
                        "(target %.2f)\n",
                        kMemoryTargetMb, large, small, linear, kLinearTarget);
            met = met && a.megabytes < kMemoryTargetMb && b.megabytes < kMemoryTargetMb
                  && linear >= kLinearTarget;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "--process needs the test database server: %s\n", e.what());
        met = false;
    }

    // In the build folder, not in a temporary folder that may be memory.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-intake.XXXXXX")));
    const double growing = syncSeconds(dir.path(), false);
    const double roomBefore = syncSeconds(dir.path(), true);
    const double rate = downloadRate(records, dir.path());
    const double roomAfter = syncSeconds(dir.path(), true);
    if (growing < 0 || roomBefore < 0 || roomAfter < 0 || rate < 0)
        return 1;
    // The disk's load moves while the download runs: the syncs on either
    // side of it stand for those inside.
    const double room = (roomBefore + roomAfter) / 2;
    const double durable = 1.0 / (1.0 / kWireRecordsPerSecond + room);
    std::printf("journal sync of one entry: %.3f ms appended to a growing file, %.3f ms written "
                "into room kept ahead (%.2f of it)\n",
                growing * 1e3, room * 1e3, room / growing);
    std::printf("download: %d records at %d baud into a journal with room kept ahead: %.2f records/s; "
                "wire limit %.2f (ratio %.3f), durable limit %.2f (ratio %.3f, target %.2f)\n",
                records, kBaud, rate, kWireRecordsPerSecond, rate / kWireRecordsPerSecond, durable,
                rate / durable, kDurableTarget);
    met = met && rate / durable >= kDurableTarget;
    std::printf("targets %s\n", met ? "met" : "MISSED");
    return met ? 0 : 1;
}
