// A day file of any bytes, as an editor, another program or a power cut may
// leave it. Its lines hold no line break, keep every character before a
// NUL, count every byte from the NUL on, and once saved read back as the
// same lines.

#include "fuzz_check.h"

#include "dayfile/dayfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    const DayText text = splitDayText(bytes);

    const qsizetype nul = bytes.indexOf('\0');
    const qsizetype end = nul < 0 ? bytes.size() : nul;
    expect(text.ignoredBytes == bytes.size() - end, "the bytes from the NUL on are miscounted",
           QString::number(text.ignoredBytes));

    const QString joined = text.lines.join(QString());
    expect(!joined.contains(u'\r') && !joined.contains(u'\n') && !joined.contains(QChar(0)),
           "a line holds a break or a NUL");
    QByteArray kept = bytes.left(end);
    kept.replace('\r', QByteArray()).replace('\n', QByteArray());
    expect(joined == QString::fromLatin1(kept), "characters were lost or added");

    const DayText reread = splitDayText(dayFileBytes(text.lines));
    expect(reread.lines == text.lines && reread.ignoredBytes == 0,
           "the saved lines do not read back",
           QString::number(text.lines.size()) + QStringLiteral(" lines became ")
               + QString::number(reread.lines.size()));
    return 0;
}
