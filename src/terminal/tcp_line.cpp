#include "terminal/tcp_line.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QRegularExpression>

#include <utility>

namespace {

const QLatin1String kScheme("tcp://");

bool isIpv4(const QString &text)
{
    // QHostAddress also takes the short forms "10.1" and "167772161";
    // a device names all four parts.
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        if (part.isEmpty() || part.size() > 3 || part.toUInt(&ok, 10) > 255 || !ok)
            return false;
    }
    return true;
}

bool isHostName(const QString &text)
{
    // A label has 1 to 63 letters, digits and hyphens, with no hyphen at either end. An empty
    // label, as in "a..b", fails.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (text.isEmpty() || text.size() > 253)
        return false;
    const QStringList labels = text.split(u'.');
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    // Digits in the last label make it an address, which must be whole.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return !digits.match(labels.last()).hasMatch() || isIpv4(text);
}

std::optional<quint16> portNumber(const QString &text)
{
    // "0" and "65536" fail; "080" gives 80.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const uint value = text.toUInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

QString seconds(std::chrono::milliseconds bound)
{
    // Gives three significant digits: 5000 ms reads "5" and 1500 ms reads "1.5".
    return QString::number(std::chrono::duration<double>(bound).count(), 'g', 3);
}

} // namespace

bool isTcpDevice(const QString &device)
{
    return device.startsWith(kScheme, Qt::CaseInsensitive);
}

std::optional<TcpDevice> parseTcpDevice(const QString &device)
{
    if (!isTcpDevice(device))
        return std::nullopt;
    const QString rest = device.mid(kScheme.size());
    TcpDevice parsed;
    QString port;
    if (rest.startsWith(u'[')) {
        const qsizetype end = rest.indexOf(u']');
        if (end < 0 || rest.mid(end + 1, 1) != QLatin1String(":"))
            return std::nullopt;
        parsed.host = rest.mid(1, end - 1);
        QHostAddress address;
        if (!address.setAddress(parsed.host)
            || address.protocol() != QAbstractSocket::IPv6Protocol)
            return std::nullopt;
        port = rest.mid(end + 2);
    } else {
        const qsizetype colon = rest.indexOf(u':');
        // Only one colon is allowed outside brackets, so an unbracketed IPv6 address is refused.
        if (colon < 0 || rest.indexOf(u':', colon + 1) >= 0)
            return std::nullopt;
        parsed.host = rest.left(colon);
        if (!isHostName(parsed.host))
            return std::nullopt;
        port = rest.mid(colon + 1);
    }
    const auto number = portNumber(port);
    if (!number)
        return std::nullopt;
    parsed.port = *number;
    return parsed;
}

TcpLine::TcpLine(std::chrono::milliseconds connectBound, QObject *parent)
    : Line(parent), m_connectBoundLength(connectBound)
{
    m_connectBound.setSingleShot(true);
    connect(&m_connectBound, &QTimer::timeout, this, &TcpLine::onConnectBoundPassed);
}

TcpLine::~TcpLine()
{
    tearDown();
}

template<typename F>
void TcpLine::post(F emitter)
{
    QMetaObject::invokeMethod(
        this,
        [this, session = m_session, emitter = std::move(emitter)] {
            // A close() since posting has moved m_session on, so the emitter is dropped. fail()
            // alone leaves m_session unchanged, so its failed() still arrives.
            if (session == m_session)
                emitter();
        },
        Qt::QueuedConnection);
}

void TcpLine::open(const PortSettings &settings)
{
    // close() starts a new session, so nothing queued for an earlier connection follows this
    // opening.
    close();
    const QString name = settings.name.isEmpty() ? settings.device : settings.name;
    m_where = name == settings.device ? name : name + QStringLiteral(" (") + settings.device + u')';

    const auto device = parseTcpDevice(settings.device);
    if (!device) {
        // With no socket and the state Closed, fail() only posts failed().
        fail(Text::PortOpenFailed, operatorText(Text::TcpDeviceMalformed));
        return;
    }
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QAbstractSocket::connected, this, &TcpLine::onConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &TcpLine::onSocketError);
    connect(m_socket, &QAbstractSocket::disconnected, this, &TcpLine::onDisconnected);
    // Socket reads and writes are re-posted, so listeners hear of them from the event loop and
    // never for an ended session.
    connect(m_socket, &QIODevice::readyRead, this, [this] { post([this] { Q_EMIT readyRead(); }); });
    connect(m_socket, &QIODevice::bytesWritten, this,
            [this](qint64 count) { post([this, count] { Q_EMIT bytesWritten(count); }); });
    m_state = State::Connecting;
    m_connectBound.start(m_connectBoundLength);
    m_socket->connectToHost(device->host, device->port);
}

bool TcpLine::isOpen() const
{
    return m_state == State::Open;
}

void TcpLine::close()
{
    const bool wasOpen = m_state == State::Open;
    tearDown();
    m_pending.clear();
    // Whatever the old connection still had on its way is no news of the
    // next one.
    ++m_session;
    // closed() follows only an opened connection; a close during a connection attempt posts
    // nothing.
    if (wasOpen)
        post([this] { Q_EMIT closed(); });
}

void TcpLine::write(const QByteArray &bytes)
{
    if (m_state != State::Open) {
        // Writing while not open posts failed() but leaves the state as it is.
        const QString text = operatorText(Text::PortWriteFailed) + u' ' + m_where
                             + QStringLiteral(": ") + operatorText(Text::PortNotOpen);
        post([this, text] { Q_EMIT failed(text); });
        return;
    }
    if (m_socket->write(bytes) != bytes.size())
        fail(Text::PortWriteFailed, m_socket->errorString());
}

QByteArray TcpLine::readAll()
{
    // Bytes saved by fail() come first, ahead of anything the socket still holds, so their order
    // is kept.
    QByteArray bytes = std::exchange(m_pending, {});
    if (m_socket)
        bytes += m_socket->readAll();
    return bytes;
}

void TcpLine::onConnected()
{
    m_connectBound.stop();
    m_state = State::Open;
    // A request is ten bytes; it must not wait for more to fill a segment.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    post([this] { Q_EMIT opened(); });
}

void TcpLine::onSocketError(QAbstractSocket::SocketError error)
{
    switch (m_state) {
    case State::Closed:
        return;
    case State::Connecting:
        fail(Text::PortOpenFailed, m_socket->errorString());
        return;
    case State::Open:
        // A peer that hung up is reported with the operator text instead of the socket's own.
        fail(Text::PortReadFailed, error == QAbstractSocket::RemoteHostClosedError
                                       ? operatorText(Text::TcpConnectionClosed)
                                       : m_socket->errorString());
        return;
    }
}

void TcpLine::onDisconnected()
{
    // After tearDown() the state is Closed, so a disconnect that follows it reports nothing.
    if (m_state != State::Closed)
        fail(Text::PortReadFailed, operatorText(Text::TcpConnectionClosed));
}

void TcpLine::onConnectBoundPassed()
{
    // A timer that fires after the connection has opened or closed does nothing.
    if (m_state == State::Connecting)
        fail(Text::PortOpenFailed,
             operatorText(Text::TcpConnectTimedOut, {seconds(m_connectBoundLength)}));
}

void TcpLine::fail(Text lead, const QString &reason)
{
    // Bytes that came before the end are still the terminal's; the reader
    // takes them on the readyRead() posted before this failure.
    if (m_socket && m_state == State::Open && m_socket->bytesAvailable() > 0) {
        m_pending += m_socket->readAll();
        post([this] { Q_EMIT readyRead(); });
    }
    tearDown();
    const QString text = operatorText(lead) + u' ' + m_where + QStringLiteral(": ") + reason;
    post([this, text] { Q_EMIT failed(text); });
}

void TcpLine::tearDown()
{
    m_connectBound.stop();
    m_state = State::Closed;
    if (!m_socket)
        return;
    // Called from the socket's own signals too: it goes once they return.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}
