#pragma once

#include <QString>

// How the terminal's serial port is set up for one run.
struct PortSettings
{
    enum class StopBits { One, OneAndHalf, Two };
    enum class Parity { None, Even };

    QString device;            // what the system opens, e.g. /dev/ttyS1 or COM2
    QString name;              // the port as the settings name it, e.g. COM2
    qint32 baud = 19200;
    int dataBits = 8;          // 5 to 8
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
};

// The port as its failures name it: "COM2 (/dev/ttyUSB0)", or one name
// when the settings name none or the same.
inline QString portWhere(const PortSettings &port)
{
    if (port.name.isEmpty() || port.name == port.device)
        return port.device;
    return port.name + QStringLiteral(" (") + port.device + u')';
}
