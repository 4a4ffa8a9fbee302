#pragma once

#include "core/texts.h"
#include "terminal/line.h"

#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <optional>

// How long a serial device server may take to accept the connection, name
// lookup included, before the port counts as unreachable. A device server
// on the site's network answers in milliseconds; a host that is switched
// off never does.
inline constexpr std::chrono::milliseconds kTcpConnectBound = std::chrono::seconds(5);

// Where a terminal behind a serial device server is reached.
struct TcpDevice
{
    QString host;   // a name, an IPv4 address or an IPv6 address (without brackets)
    quint16 port = 0;
};

// True when `device` names a TCP connection rather than a serial port: it
// begins with tcp:// (in any letter case), well formed or not.
bool isTcpDevice(const QString &device);

// tcp://HOST:PORT: HOST a host name, a dotted IPv4 address or an IPv6
// address in brackets, PORT 1 to 65535 in decimal, and nothing else (no
// user, path, query or blanks). Nothing when `device` is not of that form.
std::optional<TcpDevice> parseTcpDevice(const QString &device);

// The terminal's line over a TCP connection to a serial device server in
// raw TCP server mode: the device server speaks the serial settings to the
// terminal, so the port's baud rate, data bits, stop bits and parity are
// not used here. Failures use the lead texts of the serial port, followed
// by the port, its device and the reason: "Unable to open com port COM3
// (tcp://10.0.0.7:4001): Connection refused".
//
// A connection that does not come within kTcpConnectBound, is refused, or
// is dropped or reset while open ends in failed(); a peer that merely says
// nothing keeps the line open, for the run's bounds to judge.
class TcpLine final : public Line
{
    Q_OBJECT

public:
    explicit TcpLine(std::chrono::milliseconds connectBound = kTcpConnectBound,
                     QObject *parent = nullptr);
    ~TcpLine() override;

    void open(const PortSettings &settings) override;
    bool isOpen() const override;
    void close() override;
    void write(const QByteArray &bytes) override;
    QByteArray readAll() override;

private:
    enum class State { Closed, Connecting, Open };

    void onConnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnectBoundPassed();
    // Ends the connection at once and reports `lead` with `reason` once
    // control is back in the event loop.
    void fail(Text lead, const QString &reason);
    void tearDown();
    // Runs `emitter` from the event loop, unless the line was opened or
    // closed again in the meantime.
    template<typename F>
    void post(F emitter);

    const std::chrono::milliseconds m_connectBoundLength;
    QTcpSocket *m_socket = nullptr;
    // What arrived before the connection failed, for the reader of the
    // readyRead() that precedes failed().
    QByteArray m_pending;
    QTimer m_connectBound;
    State m_state = State::Closed;
    QString m_where;        // "COM3 (tcp://host:port)", for the texts
    quint64 m_session = 0;  // bumped by every open and close
};
