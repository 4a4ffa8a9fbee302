#pragma once

#include <QString>
#include <array>

// What bytes 0x80 to 0xFF of a single-byte code page stand for, in Unicode:
// entry i is byte 0x80 + i. Bytes below 0x80 are ASCII in every ANSI code page.
using CodePageUpperHalf = std::array<char16_t, 128>;

// `text` as the bytes of the code page, one character per byte whose code is
// the byte (0 to 255): what a program that reads a value's ANSI bytes sees.
// A character the code page lacks becomes '?', as Windows converts it.
QString ansiCodeUnits(const QString &text, const CodePageUpperHalf &page);
