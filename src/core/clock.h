#pragma once

#include <QDateTime>

#include <chrono>

// Where "now" comes from, so that day-file names, the end marker and the
// status log can be tested at a chosen moment.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// Where the time of a bound comes from, so that a test of a bound can
// move it exactly instead of waiting in real time.
class MonotonicClock
{
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~MonotonicClock() = default;
    virtual time_point now() const = 0;
};

// The system's steady clock.
const MonotonicClock &steadyClock();

// The system's short date and long time, as the status log and the end
// marker write them, and the format that reads them back.
QString shortDateLongTime(const QDateTime &moment);
QString shortDateLongTimeFormat();
