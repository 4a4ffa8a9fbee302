#pragma once

#include "terminal/port_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The line to the terminal as a run drives it: every call returns at once,
// and what happens on the line comes back as signals from the event loop,
// never from inside the call that caused it. A serial port, a TCP
// connection to a serial device server and the tests' fake are lines.
class Line : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Line() override = default;

    // Starts opening the device of `settings`; opened() or failed() follows.
    virtual void open(const PortSettings &settings) = 0;
    virtual bool isOpen() const = 0;
    // Closes the line now; closed() follows when it was open. Bytes not yet
    // read are dropped.
    virtual void close() = 0;

    // Queues `bytes` for the terminal; bytesWritten() reports their progress.
    virtual void write(const QByteArray &bytes) = 0;
    // Every byte that arrived since the last call.
    virtual QByteArray readAll() = 0;

Q_SIGNALS:
    void opened();
    void closed();
    void readyRead();
    void bytesWritten(qint64 count);
    // The line could not be opened, hung up, dropped or was reset. `text`
    // is the port's whole operator text (lead-in, port, device, reason).
    // The line is closed when this arrives.
    void failed(const QString &text);
};
