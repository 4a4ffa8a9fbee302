#pragma once

#include "settings/registry.h"

// The registry string reader the login relies on: a missing key or value, or
// a failed read, gives an empty text; a DWORD gives its unsigned decimal
// text; a string gives its text followed by its terminating NUL, as a raw
// read of the stored bytes does. A damaged registry file still raises
// RegistryDamaged, so the operator learns which file and line.
QString readRegistryString(const Registry &registry, RegRoot root, const QString &key,
                           const QString &name);
// The same reader over the value's bytes in the machine's ANSI code page
// (Registry::ansiValue), for values that are bytes rather than text.
QString readRegistryAnsiString(const Registry &registry, RegRoot root, const QString &key,
                               const QString &name);

// Writes a string value, creating the key when it is missing. Never raises:
// false on any failure.
bool WriteRegistryString(Registry &registry, RegRoot root, const QString &key,
                         const QString &name, const QString &text);
