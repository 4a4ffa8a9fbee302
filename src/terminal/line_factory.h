#pragma once

#include "terminal/line.h"

#include <QString>
#include <functional>
#include <memory>

// Makes a line of one kind.
using LineMaker = std::function<std::unique_ptr<Line>()>;
// Makes the line of a serial port, for the devices that are serial ports.
using SerialLineMaker = LineMaker;

// The line for `device`: a TcpLine for tcp://HOST:PORT (a malformed one
// included, which then fails to open with the reason), otherwise what
// `serial` makes.
std::unique_ptr<Line> makeLine(const QString &device, const SerialLineMaker &serial);

// The line of whatever device each opening names. A run reads the port's
// device at its start, and the device may change from one run to the next,
// from a serial port to a device server's tcp:// address and back; so the
// line is chosen anew by every open(). It keeps one line of each kind, made
// when first needed, and passes on every signal of both: each of them
// already drops what belongs to an opening that was given up, and a closed()
// of the line used before still tells that it has closed.
class ChosenLine final : public Line
{
    Q_OBJECT

public:
    // `tcp` makes the line for tcp:// devices; by default a TcpLine.
    explicit ChosenLine(SerialLineMaker serial, LineMaker tcp = {}, QObject *parent = nullptr);
    ~ChosenLine() override;

    void open(const PortSettings &settings) override;
    bool isOpen() const override;
    void close() override;
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;

private:
    Line &made(std::unique_ptr<Line> &line, const LineMaker &maker);

    LineMaker m_serialMaker;
    LineMaker m_tcpMaker;
    std::unique_ptr<Line> m_serial;
    std::unique_ptr<Line> m_tcp;
    // The line of the last opening; before the first, the serial line.
    Line *m_current = nullptr;
};
