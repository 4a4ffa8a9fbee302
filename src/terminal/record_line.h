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

// `text` with `pad` put in front of it until it is at least `width`
// characters long; longer texts come back as they are.
QString PadLeft(const QString &text, const QString &pad, int width);

// The record line of a record response:
// "DD.MM.YYYY HH:MM:SS - UserID: N", the event text and the key suffix.
// Day files store it and the log transfer reads it back by position.
// Throws ZvError when Data is too short to hold a record.
QString PaketToText(const TPaket &paket);
