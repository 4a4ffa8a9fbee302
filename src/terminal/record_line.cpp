/*
 * Converts between the data bytes of a record response and its record line. The at namespace fixes
 * where each field sits. PaketToText reads those positions into the text form described by
 * recordline, with eventText and keySuffix adding the tail. RecordData writes a TerminalRecord
 * into the same positions, so its bytes read back through PaketToText.
 */
#include "terminal/record_line.h"

#include "core/error.h"
#include "terminal/paket.h"

namespace {

// Where the fields of a passage sit in a record's data bytes. The user
// number takes four bytes, most significant first; 5, 7, 14 and 15 are
// not used.
namespace at {
constexpr qsizetype second = 0;
constexpr qsizetype minute = 1;
constexpr qsizetype hour = 2;
constexpr qsizetype day = 3;
constexpr qsizetype month = 4;
constexpr qsizetype year = 6;   // two digits, in the 2000s
constexpr qsizetype event = 8;
constexpr qsizetype key = 9;
constexpr qsizetype user = 10;
} // namespace at

constexpr qsizetype kRecordSize = 16;
// The bytes that make the line.
constexpr qsizetype kRecordBytesRead = at::user + 4;

QString eventText(quint8 code)
{
    // Codes not listed give an empty text, which PaketToText treats as an unreadable event.
    switch (code) {
    case 0: return QStringLiteral(" / Normal - DENIED");
    case 1: return QStringLiteral(" / ") + QLatin1String(recordline::passageMark);
    case 2: return QStringLiteral(" / ") + QLatin1String(recordline::passageMark)
                   + QStringLiteral(" [invalid time zone]");
    case 16: return QStringLiteral(" / Forced Open - DENIED");
    case 17: return QStringLiteral(" / Forced Open - OK");
    case 18: return QStringLiteral(" / Forced Open - OK [invalid time zone]");
    case 32: return QStringLiteral(" / Forced Close - DENIED");
    case 33: return QStringLiteral(" / Forced Close - OK");
    case 34: return QStringLiteral(" / Forced Close - OK [invalid time zone]");
    default: return {};
    }
}

QString keySuffix(quint8 key)
{
    // Keys outside 1 to 3, 0 for none included, add nothing to the line.
    if (key >= 1 && key <= 3)
        return u' ' + recordline::keyText(key);
    return {};
}

} // namespace

QString recordline::keyText(int key)
{
    // keyText(2) gives "[F2]".
    return QLatin1String(keyLead) + QString::number(key) + u']';
}

QString PadLeft(const QString &text, const QString &pad, int width)
{
    // The whole pad is prepended each time, so a longer pad can overshoot: PadLeft("7", "ab", 4)
    // gives "abab7".
    QString result = text;
    // An empty pad could never make the text longer.
    while (!pad.isEmpty() && result.size() < width)
        result.prepend(pad);
    return result;
}

QString PaketToText(const TPaket &paket)
{
    // Only bytes up to the user number are read. That is 14 bytes, so 14 or 15 data bytes still
    // make a line, while 13 throw.
    if (paket.Data.size() < kRecordBytesRead)
        throw ZvError(Text::RecordTooShort);

    const auto byte = [&paket](qsizetype index) { return static_cast<quint8>(paket.Data.at(index)); };
    const auto twoDigits = [&byte](qsizetype index) {
        // A byte of 7 shows as "07"; a byte above 99 keeps all three digits.
        return PadLeft(QString::number(byte(index)), QStringLiteral("0"), 2);
    };

    using recordline::dateSeparator;
    using recordline::timeSeparator;
    const QString date = twoDigits(at::day) + dateSeparator + twoDigits(at::month) + dateSeparator
                         + QStringLiteral("20") + twoDigits(at::year);
    const QString time = twoDigits(at::hour) + timeSeparator + twoDigits(at::minute)
                         + timeSeparator + twoDigits(at::second);
    quint32 user = 0;
    // The user number is read most significant byte first: the bytes 00 00 01 02 give 258.
    for (qsizetype i = 0; i < 4; ++i)
        user = (user << 8) | byte(at::user + i);
    const QString line = date + u' ' + time + QStringLiteral(" - ")
                         + QLatin1String(recordline::userMark) + u' ' + QString::number(user);

    const QString event = eventText(byte(at::event));
    const QString key = keySuffix(byte(at::key));
    // An event code with no text still yields a line, with the key suffix and a fixed text in
    // place of the event.
    if (event.isEmpty())
        return line + key + QStringLiteral(" / Greska pri citanju podataka...");
    return line + event + key;
}

QByteArray RecordData(const TerminalRecord &record)
{
    // Starts as 16 zero bytes, so positions 5, 7, 14 and 15 stay zero.
    QByteArray data(kRecordSize, '\0');
    data[at::second] = char(record.time.second());
    data[at::minute] = char(record.time.minute());
    data[at::hour] = char(record.time.hour());
    data[at::day] = char(record.day.day());
    data[at::month] = char(record.day.month());
    // Only the last two digits are stored; PaketToText puts "20" back in front.
    data[at::year] = char(record.day.year() % 100);
    data[at::event] = char(record.event);
    data[at::key] = char(record.key);
    for (qsizetype i = 0; i < 4; ++i)
        data[at::user + i] = char(record.user >> (24 - 8 * i));
    return data;
}
