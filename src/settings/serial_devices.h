#pragma once

#include "settings/registry.h"

// The device of serial port "COM<comPort>": the current user's string value
// COM<n> under Software\TRELO Computers\Zelvanor.4500\Ports when it is set,
// otherwise the system's own name (COM<n> on Windows, /dev/ttyS<n-1> else).
// A value that is not a string raises ZvError "Invalid data type for
// 'Ports\COM<n>'".
QString serialDevice(const Registry &registry, int comPort);

// Stores `device` as the device of "COM<comPort>"; an empty text gives the
// port back its system name. Raises ZvError when the value cannot be written.
void setSerialDevice(Registry &registry, int comPort, const QString &device);
