#include "db/record_fields.h"

#include "terminal/record_line.h"

#include <array>
#include <cstdlib>

namespace {

const QString passageMark = QLatin1String(recordline::passageMark);
const QString userMark = QLatin1String(recordline::userMark);

// Blanks and control characters, as the terminal or an editor may leave them
// around the user number.
QString trimControls(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

// Digits at fixed places with fixed separators between: "DD.MM.YYYY" or
// "HH:MM:SS" read as three numbers. Nothing when any character is off.
std::optional<std::array<int, 3>> readTriple(QStringView text, QChar separator,
                                             std::array<int, 3> widths)
{
    std::array<int, 3> numbers{};
    qsizetype at = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        if (part > 0) {
            if (at >= text.size() || text.at(at) != separator)
                return std::nullopt;
            ++at;
        }
        for (int i = 0; i < widths[part]; ++i, ++at) {
            if (at >= text.size() || text.at(at) < u'0' || text.at(at) > u'9')
                return std::nullopt;
            numbers[part] = numbers[part] * 10 + text.at(at).digitValue();
        }
    }
    if (at != text.size())
        return std::nullopt;
    return numbers;
}

std::optional<QDate> readDate(QStringView text)
{
    const auto dmy = readTriple(text, recordline::dateSeparator, {2, 2, 4});
    if (!dmy)
        return std::nullopt;
    const QDate date((*dmy)[2], (*dmy)[1], (*dmy)[0]);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

std::optional<QTime> readTime(QStringView text)
{
    const auto hms = readTriple(text, recordline::timeSeparator, {2, 2, 2});
    if (!hms)
        return std::nullopt;
    const QTime time((*hms)[0], (*hms)[1], (*hms)[2]);
    return time.isValid() ? std::optional(time) : std::nullopt;
}

qint32 readKey(const QString &tail)
{
    if (!tail.contains(QLatin1String(recordline::keyLead)))
        return 0;
    for (qint32 key = 1; key <= departureKey; ++key) {
        if (tail.contains(recordline::keyText(key)))
            return key;
    }
    return 0;
}

} // namespace

bool isPassageLine(const QString &line)
{
    return line.contains(passageMark);
}

std::optional<PassageFields> readFields(const QString &line)
{
    const qsizetype userAt = line.indexOf(userMark);
    if (userAt < 0)
        return std::nullopt;
    const QString tail = line.mid(userAt + userMark.size());
    // A part of three digits, such as second 237 of a damaged record, pushes
    // the rest along; the blanks after the date and the time catch it.
    constexpr qsizetype dateEnd = recordline::dateAt + recordline::dateWidth;
    constexpr qsizetype timeEnd = recordline::timeAt + recordline::timeWidth;
    const bool blanksInPlace = line.size() > timeEnd && line.at(dateEnd) == u' ' && line.at(timeEnd) == u' ';
    const auto date = readDate(line.mid(recordline::dateAt, recordline::dateWidth));
    const auto time = readTime(line.mid(recordline::timeAt, recordline::timeWidth));
    bool converted = false;
    const qint32 user = trimControls(tail.section(u'/', 0, 0)).toInt(&converted, 10);
    if (!blanksInPlace || !date || !time || !converted)
        return std::nullopt;
    return PassageFields{*date, *time, user, readKey(tail)};
}

WorkedTime workedTime(QTime arrival, QTime departure)
{
    const int span = std::abs(arrival.msecsTo(departure));
    const int seconds = span / 1000 % 60;
    WorkedTime worked{span / 3600000, span / 60000 % 60};
    if (seconds > 30)
        ++worked.minutes;
    if (worked.minutes == 60) {
        ++worked.hours;
        worked.minutes = 0;
    }
    return worked;
}
