#pragma once

#include "terminal/line.h"

#include <QString>
#include <functional>
#include <memory>

// Makes the line of a serial port, for the devices that are serial ports.
using SerialLineMaker = std::function<std::unique_ptr<Line>()>;

// The line for `device`: a TcpLine for tcp://HOST:PORT (a malformed one
// included, which then fails to open with the reason), otherwise what
// `serial` makes. The device of a port can change between runs, so a run
// asks for its line anew when the device differs from the last one.
std::unique_ptr<Line> makeLine(const QString &device, const SerialLineMaker &serial);
