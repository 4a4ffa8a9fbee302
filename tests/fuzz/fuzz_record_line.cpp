// The record line of a record response and the fields the transfer reads
// back from it. A rendered line reads back the fields it was made from
// whenever they fit the line's fixed form, and a line of any text either
// gives no fields or fields that the line spells out at their places.
//
// Input: the response's Data (its first 16 bytes), and the whole input once
// more as a line of a day file.

#include "fuzz_check.h"

#include "core/error.h"
#include "db/record_fields.h"
#include "terminal/paket.h"
#include "terminal/record_line.h"

#include <limits>

namespace {

constexpr qsizetype kRecordSize = 16;
constexpr qsizetype kRecordBytesRead = 14;

QString describe(const std::optional<PassageFields> &fields)
{
    if (!fields)
        return QStringLiteral("no fields");
    return QStringLiteral("%1 %2 user %3 key %4")
        .arg(fields->date.toString(Qt::ISODate), fields->time.toString(Qt::ISODate))
        .arg(fields->user)
        .arg(fields->key);
}

// The fields of a record, or nothing when the line cannot carry them: a
// part above two digits, a date or time that does not exist, a user number
// beyond a signed 32-bit integer.
std::optional<PassageFields> sourceFields(const QByteArray &record)
{
    const auto at = [&record](qsizetype index) { return static_cast<quint8>(record.at(index)); };
    for (qsizetype index : {0, 1, 2, 3, 4, 6}) {
        if (at(index) > 99)
            return std::nullopt;
    }
    const QDate date(2000 + at(6), at(4), at(3));
    const QTime time(at(2), at(1), at(0));
    const quint32 user = (quint32(at(10)) << 24) | (quint32(at(11)) << 16)
                       | (quint32(at(12)) << 8) | quint32(at(13));
    if (!date.isValid() || !time.isValid() || user > quint32(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    const qint32 key = at(9) >= 1 && at(9) <= 3 ? at(9) : 0;
    return PassageFields{date, time, qint32(user), key};
}

void renderedLineReadsBack(const QByteArray &record)
{
    TPaket paket;
    paket.Data = record;
    QString line;
    try {
        line = PaketToText(paket);
    } catch (const ZvError &) {
        expect(record.size() < kRecordBytesRead, "a whole record was refused");
        return;
    }
    expect(record.size() >= kRecordBytesRead, "a short record made a line", line);

    const auto expected = sourceFields(record);
    const auto read = readFields(line);
    // An unknown event puts its marker after the key, where the user number
    // no longer reads; such lines are never transferred.
    if (read || (expected && isPassageLine(line)))
        expect(read == expected, "the line does not read back its record",
               line + QStringLiteral(": ") + describe(read) + QStringLiteral(" instead of ")
                   + describe(expected));
}

void readFieldsAreSpelledOut(const QString &line)
{
    const auto read = readFields(line);
    if (!read)
        return;
    expect(read->date.toString(QStringLiteral("dd.MM.yyyy")) == line.left(10),
           "the date is not the one at the line's start", line);
    expect(read->time.toString(QStringLiteral("HH:mm:ss")) == line.mid(11, 8),
           "the time is not the one after the date", line);
    expect(read->key >= 0 && read->key <= departureKey, "the key is out of range", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    renderedLineReadsBack(bytes.left(kRecordSize));
    readFieldsAreSpelledOut(QString::fromLatin1(bytes));
    return 0;
}
