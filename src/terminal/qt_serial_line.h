#pragma once

#include "core/texts.h"
#include "terminal/serial_line.h"

#include <QSerialPort>

class QEventLoop;

// The terminal's line over a real serial port (or a pseudo-terminal).
// DTR and RTS are held inactive and there is no flow control. Failures keep
// the port library's lead texts: "Unable to open com port", "SetCommState
// function failed", "WriteFile function failed", "ReadFile function failed",
// followed by the port, its device and the reason: "Unable to open com port
// COM2 (/dev/ttyUSB0): No such file or directory".
class QtSerialLine final : public SerialLine
{
public:
    QtSerialLine();
    ~QtSerialLine() override;

    void open(const PortSettings &settings) override;
    bool isOpen() const override;
    void close() override;
    qint64 writeByte(quint8 byte) override;
    qint64 readByte(quint8 &byte) override;
    Wait waitForData(std::chrono::milliseconds bound) override;
    void cancelWait() override;

private:
    [[noreturn]] void fail(Text lead, const QString &detail = {});
    QString reason() const;
    bool applySettings(const PortSettings &settings);

    QSerialPort m_port;
    QString m_device;
    QString m_name;   // COM2, or the device when the settings name none
    QEventLoop *m_waiting = nullptr;
    bool m_cancelled = false;
};
