#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>

// A program run to its end with its peak memory taken from the system's
// account of that one process, for the memory tests and benchmarks.
struct MeasuredRun
{
    int exitCode = -1;         // -1: did not start, crashed, or outlived the bound
    qint64 peakRssKb = 0;
    double seconds = 0;
    QString output;            // stdout and stderr together
};

MeasuredRun runMeasured(const QString &program, const QStringList &arguments,
                        const QProcessEnvironment &environment, const QString &workingFolder,
                        std::chrono::seconds bound);

// Writes a day file of `lines` lines at `path`: record lines of one day,
// every `passageEvery`-th a passage of its own user and second, the others
// denied ones, which the transfer reads and passes over. False when it
// could not be written.
bool writeLargeDayFile(const QString &path, int lines, int passageEvery);
