#include "terminal/record_line.h"

#include "core/error.h"
#include "terminal/paket.h"

namespace {

// Bytes 0 to 13 make the line; 14 and 15 are not read.
constexpr qsizetype kRecordBytesRead = 14;

QString eventText(quint8 code)
{
    switch (code) {
    case 0: return QStringLiteral(" / Normal - DENIED");
    case 1: return QStringLiteral(" / Normal - OK");
    case 2: return QStringLiteral(" / Normal - OK [invalid time zone]");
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
    if (key >= 1 && key <= 3)
        return QStringLiteral(" [F%1]").arg(key);
    return {};
}

} // namespace

QString PadLeft(const QString &text, const QString &pad, int width)
{
    QString result = text;
    // An empty pad could never make the text longer.
    while (!pad.isEmpty() && result.size() < width)
        result.prepend(pad);
    return result;
}

QString PaketToText(const TPaket &paket)
{
    if (paket.Data.size() < kRecordBytesRead)
        throw ZvError(QStringLiteral("Zapis sa terminala je neispravan!"));

    const auto at = [&paket](qsizetype index) { return static_cast<quint8>(paket.Data.at(index)); };
    const auto twoDigits = [&at](qsizetype index) {
        return PadLeft(QString::number(at(index)), QStringLiteral("0"), 2);
    };

    const QString date = twoDigits(3) + u'.' + twoDigits(4) + u'.' + QStringLiteral("20") + twoDigits(6);
    const QString time = twoDigits(2) + u':' + twoDigits(1) + u':' + twoDigits(0);
    const quint32 user = (quint32(at(10)) << 24) | (quint32(at(11)) << 16)
                       | (quint32(at(12)) << 8) | quint32(at(13));
    const QString line = date + u' ' + time + QStringLiteral(" - UserID: ") + QString::number(user);

    const QString event = eventText(at(8));
    const QString key = keySuffix(at(9));
    if (event.isEmpty())
        return line + key + QStringLiteral(" / Greska pri citanju podataka...");
    return line + event + key;
}
