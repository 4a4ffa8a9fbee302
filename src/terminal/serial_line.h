#pragma once

#include <QString>
#include <chrono>
#include <functional>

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

// The serial line to the terminal, one byte per call in both directions.
// Failures are ZvError with the port's own text.
class SerialLine
{
public:
    enum class Wait { Ready, TimedOut, Cancelled };

    virtual ~SerialLine() = default;

    virtual void open(const PortSettings &settings) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    // 1 when the byte went out, 0 when nothing was sent.
    virtual qint64 writeByte(quint8 byte) = 0;
    // 1 and the byte when one has arrived, 0 at once when none has.
    virtual qint64 readByte(quint8 &byte) = 0;
    // Serves the event loop until a byte can be read, `bound` has passed or
    // cancelWait() was called. Never spins.
    virtual Wait waitForData(std::chrono::milliseconds bound) = 0;
    // Ends the wait in progress with Wait::Cancelled, or the next one when
    // none is in progress; later waits are not affected. Opening the line
    // forgets a cancel that no wait took.
    virtual void cancelWait() = 0;

    // Called after every open and every close.
    std::function<void()> onOpened;
    std::function<void()> onClosed;
};
