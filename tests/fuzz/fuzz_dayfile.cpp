// A day file of any bytes, as an editor, another program or a power cut may
// leave it. Its lines hold no line break, keep every other character before
// a NUL, and once saved read back as the same lines.

#include "fuzz_check.h"

#include "dayfile/dayfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = inputBytes(data, size);
    const QStringList lines = splitDayText(bytes);

    const QString joined = lines.join(QString());
    expect(!joined.contains(u'\r') && !joined.contains(u'\n') && !joined.contains(QChar(0)),
           "a line holds a break or a NUL");
    QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    text.replace('\r', QByteArray()).replace('\n', QByteArray());
    expect(joined == QString::fromLatin1(text), "characters were lost or added");

    const QStringList reread = splitDayText(dayFileBytes(lines));
    expect(reread == lines, "the saved lines do not read back",
           QString::number(lines.size()) + QStringLiteral(" lines became ")
               + QString::number(reread.size()));
    return 0;
}
