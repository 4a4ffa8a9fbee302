#pragma once

#include "settings/registry.h"

// The device of serial port "COM<comPort>": the current user's string value
// COM<n> under Software\TRELO Computers\Zelvanor.4500\Ports when it is set,
// otherwise the system's own name (COM<n> on Windows, /dev/ttyS<n-1> else).
QString serialDevice(const Registry &registry, int comPort);
