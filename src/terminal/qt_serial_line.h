#pragma once

#include "core/texts.h"
#include "terminal/line.h"

#include <QSerialPort>

// The terminal's line over a real serial port (or a pseudo-terminal).
// DTR and RTS are held inactive and there is no flow control. Failures keep
// the port library's lead texts: "Unable to open com port", "SetCommState
// function failed", "WriteFile function failed", "ReadFile function failed",
// followed by the port, its device and the reason: "Unable to open com port
// COM2 (/dev/ttyUSB0): No such file or directory".
//
// The port opens within open(); opened() or failed() follows from the
// event loop. A fault of an open port closes it: failed() comes first,
// then closed().
class QtSerialLine final : public Line
{
    Q_OBJECT

public:
    explicit QtSerialLine(QObject *parent = nullptr);
    ~QtSerialLine() override;

    void open(const PortSettings &settings) override;
    bool isOpen() const override;
    void close() override;
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;

private:
    void onError(QSerialPort::SerialPortError error);
    // Closes the port after a fault, or fails an opening: failed(`text`)
    // follows from the event loop, then closed() when opened() had come.
    void failLater(const QString &text);
    void closePort();
    QString failureText(Text lead, const QString &detail = {}) const;
    QString reason() const;
    bool applySettings(const PortSettings &settings);

    QSerialPort m_port;
    PortSettings m_settings;
    // Counts openings and closings: an opened() or failed() still queued
    // for one is dropped once the next has begun. A closed() always comes
    // for an opened() that came.
    quint64 m_generation = 0;
    bool m_announced = false;
    bool m_closing = false;
    bool m_opening = false;
};
