#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

struct TPaket;

// A passage as the terminal stores it: the 16 data bytes of a record
// response, from which the record line is made.
struct TerminalRecord
{
    QDate day;          // 2000 to 2099: the year is stored in two digits
    QTime time;
    quint32 user = 0;
    quint8 event = 1;   // 1 is "Normal - OK"; see the record line's event texts
    quint8 key = 0;     // 0 none, 1 to 3 the function keys F1 to F3
};

// The data bytes of `record`, as the terminal sends them.
QByteArray RecordData(const TerminalRecord &record);

// The record line's form, shared by its writer (PaketToText) and its
// readers (the log transfer):
// "DD.MM.YYYY HH:MM:SS - UserID: N / <event>[ [F<key>]]".
namespace recordline {
inline constexpr qsizetype dateAt = 0;
inline constexpr qsizetype dateWidth = 10;   // DD.MM.YYYY
inline constexpr char16_t dateSeparator = u'.';
inline constexpr qsizetype timeAt = 11;
inline constexpr qsizetype timeWidth = 8;    // HH:MM:SS
inline constexpr char16_t timeSeparator = u':';
inline constexpr char userMark[] = "UserID:";
// What every successful passage's event text holds.
inline constexpr char passageMark[] = "Normal - OK";
// The function key's suffix, "[F1]" to "[F3]".
inline constexpr char keyLead[] = "[F";
QString keyText(int key);
} // namespace recordline

// `text` with `pad` put in front of it until it is at least `width`
// characters long; longer texts come back as they are.
QString PadLeft(const QString &text, const QString &pad, int width);

// The record line of a record response:
// "DD.MM.YYYY HH:MM:SS - UserID: N", the event text and the key suffix.
// Day files store it and the log transfer reads it back by position.
// Throws ZvError when Data is too short to hold a record.
QString PaketToText(const TPaket &paket);
