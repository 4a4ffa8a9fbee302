#include "core/clock.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

class SteadyClock final : public MonotonicClock
{
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

} // namespace

const MonotonicClock &steadyClock()
{
    static const SteadyClock clock;
    return clock;
}

QString shortDateLongTimeFormat()
{
    const QLocale locale = QLocale::system();
    // Qt's long time format ends with the time zone, which an operator's
    // status log and day file have never carried.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    const QString time = locale.timeFormat(QLocale::LongFormat).remove(zone).trimmed();
    return locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

QString shortDateLongTime(const QDateTime &moment)
{
    return QLocale::system().toString(moment, shortDateLongTimeFormat());
}
