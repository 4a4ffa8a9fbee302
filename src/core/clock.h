#pragma once

#include <QDateTime>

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

// The system's short date and long time, as the status log and the end
// marker write them, and the format that reads them back.
QString shortDateLongTime(const QDateTime &moment);
QString shortDateLongTimeFormat();
