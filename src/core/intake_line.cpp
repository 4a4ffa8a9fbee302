/*
 * Recognises the two kinds of intake line, a terminal record and a download's end marker, renders
 * raw bytes as one printable line, and counts the lines a transfer reports.
 */
#include "core/intake_line.h"

#include "core/texts.h"

#include <QRegularExpression>

bool isRecordLine(const QString &line)
{
    // Digits and separators are checked, not their values: "32.13.2024 25:61:61 - UserID: 7"
    // matches. After the user number, any printable ASCII may follow, spaces included.
    static const QRegularExpression form(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d - UserID: \\d+[ -~]*$"));
    // \d takes digits of every script; the line is plain ASCII.
    for (const QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return form.match(line).hasMatch();
}

bool isEndMarker(const QString &line)
{
    const QString tail = operatorText(Text::EndMarkerTail);
    // A line that is only the tail, or that ends otherwise, is no marker; something must come
    // before the tail.
    if (line.size() <= tail.size() || !line.endsWith(tail))
        return false;
    for (const QChar c : line)
        if (!c.isPrint())
            return false;
    return true;
}

bool isIntakeLine(const QString &line)
{
    return isRecordLine(line) || isEndMarker(line);
}

QString visibleBytes(const QByteArray &raw)
{
    QString text;
    text.reserve(raw.size());
    for (const char byte : raw) {
        const auto code = static_cast<unsigned char>(byte);
        if (code >= 0x20 && code <= 0x7E && code != '\\')
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x") + QString::number(code, 16).rightJustified(2, u'0').toUpper();
    }
    return text;
}

qsizetype transferCount(qsizetype lines, bool endsWithMarker)
{
    return endsWithMarker ? lines - 1 : lines;
}

qsizetype transferCount(const QStringList &lines)
{
    return transferCount(lines.size(), !lines.isEmpty() && isEndMarker(lines.last()));
}
