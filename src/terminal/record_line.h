#pragma once

#include <QString>

struct TPaket;

// `text` with `pad` put in front of it until it is at least `width`
// characters long; longer texts come back as they are.
QString PadLeft(const QString &text, const QString &pad, int width);

// The record line of a record response:
// "DD.MM.YYYY HH:MM:SS - UserID: N", the event text and the key suffix.
// Day files store it and the log transfer reads it back by position.
// Throws ZvError when Data is too short to hold a record.
QString PaketToText(const TPaket &paket);
