#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

// Fetch requests as another program on the site posts them, through
// isql-fb, and the acknowledgement rows the collectors write for them.
namespace fbtest {

// A server back from a restart accepts a post within this bound.
inline constexpr std::chrono::milliseconds kPostBound = std::chrono::seconds(30);

// Posts the fetch request `times` times, each in a transaction of its own.
void postFetchRequest(const QString &database, int times = 1);
// Posts one fetch request, retrying while the server refuses connections;
// false when it still refused after `bound`.
bool postWhenAccepted(const QString &database, std::chrono::milliseconds bound = kPostBound);
// How many acknowledgement rows the event table holds.
int acknowledgements(const QString &database);

} // namespace fbtest

// `count` arrivals of distinct users on one day, one zv_log row each once
// stored.
QStringList distinctArrivals(int count);
