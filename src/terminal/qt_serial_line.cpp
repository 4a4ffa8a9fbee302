#include "terminal/qt_serial_line.h"

#include "core/error.h"

#include <QMetaObject>
#include <QScopedValueRollback>

#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace {

QSerialPort::StopBits stopBits(PortSettings::StopBits bits)
{
    switch (bits) {
    case PortSettings::StopBits::One: return QSerialPort::OneStop;
    case PortSettings::StopBits::OneAndHalf: return QSerialPort::OneAndHalfStop;
    case PortSettings::StopBits::Two: return QSerialPort::TwoStop;
    }
    return QSerialPort::OneStop;
}

// Errors after which the port delivers nothing more.
bool isLineFault(QSerialPort::SerialPortError error)
{
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

} // namespace

QtSerialLine::QtSerialLine(QObject *parent)
    : Line(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &Line::readyRead);
    // Queued: the port may report bytes written from inside write().
    connect(&m_port, &QSerialPort::bytesWritten, this, &Line::bytesWritten, Qt::QueuedConnection);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialLine::onError);
}

QtSerialLine::~QtSerialLine() = default;

void QtSerialLine::open(const PortSettings &settings)
{
    close();
    ++m_generation;
    m_settings = settings;
    m_port.setPortName(settings.device);
    // Errors of the opening and the set-up are told here, not as faults.
    const QScopedValueRollback<bool> opening(m_opening, true);
    if (!m_port.open(QIODevice::ReadWrite)) {
        failLater(failureText(Text::PortOpenFailed));
        return;
    }
    if (!applySettings(settings)) {
        const QString detail = m_port.errorString();
        closePort();
        failLater(failureText(Text::PortSettingsRefused, detail));
        return;
    }
    // Whatever a previous run left unread must not pass for this run's
    // first response.
    m_port.clear(QSerialPort::Input);
    m_port.clearError();
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_generation)
                return;
            m_announced = true;
            Q_EMIT opened();
        },
        Qt::QueuedConnection);
}

bool QtSerialLine::applySettings(const PortSettings &settings)
{
    if (!m_port.setBaudRate(settings.baud)
        || !m_port.setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits))
        || !m_port.setStopBits(stopBits(settings.stopBits))
        || !m_port.setParity(settings.parity == PortSettings::Parity::Even ? QSerialPort::EvenParity
                                                                          : QSerialPort::NoParity)
        || !m_port.setFlowControl(QSerialPort::NoFlowControl)) {
        return false;
    }
    // A pseudo-terminal has no modem lines; there is nothing to hold low.
    if (!m_port.setDataTerminalReady(false) || !m_port.setRequestToSend(false)) {
        if (m_port.error() != QSerialPort::UnsupportedOperationError)
            return false;
        m_port.clearError();
    }
    return true;
}

bool QtSerialLine::isOpen() const
{
    return m_port.isOpen();
}

void QtSerialLine::close()
{
    if (!m_port.isOpen())
        return;
    closePort();
    ++m_generation;
    if (std::exchange(m_announced, false))
        QMetaObject::invokeMethod(this, [this] { Q_EMIT closed(); }, Qt::QueuedConnection);
}

void QtSerialLine::write(const QByteArray &bytes)
{
    if (!m_port.isOpen()) {
        failLater(failureText(Text::PortWriteFailed, operatorText(Text::PortNotOpen)));
        return;
    }
    if (m_port.write(bytes) != bytes.size()) {
        const QString text = failureText(Text::PortWriteFailed);
        closePort();
        failLater(text);
        return;
    }
    // Handed to the system now rather than on the event loop's next turn:
    // the terminal answers sooner. What the system does not take at once
    // goes out from the event loop.
    m_port.flush();
}

QByteArray QtSerialLine::readAll()
{
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void QtSerialLine::onError(QSerialPort::SerialPortError error)
{
    // Failures of open() are reported there.
    if (!isLineFault(error) || !m_port.isOpen() || m_closing || m_opening)
        return;
    const QString text = failureText(error == QSerialPort::WriteError ? Text::PortWriteFailed
                                                                      : Text::PortReadFailed);
    closePort();
    failLater(text);
}

void QtSerialLine::closePort()
{
    m_closing = true;
    m_port.close();
    m_closing = false;
}

void QtSerialLine::failLater(const QString &text)
{
    const quint64 generation = ++m_generation;
    const bool announced = std::exchange(m_announced, false);
    QMetaObject::invokeMethod(
        this,
        [this, generation, announced, text] {
            if (generation == m_generation)
                Q_EMIT failed(text);
            if (announced)
                Q_EMIT closed();
        },
        Qt::QueuedConnection);
}

QString QtSerialLine::reason() const
{
#ifndef Q_OS_WIN
    // A line that went away mid-download reads as a failed terminal query
    // (ENOTTY) or a plain I/O error, which says nothing to anyone.
    const bool lost = m_port.error() == QSerialPort::ResourceError
                      || (m_port.error() == QSerialPort::ReadError
                          && (m_port.errorString() == QString::fromLocal8Bit(std::strerror(ENOTTY))
                              || m_port.errorString() == QString::fromLocal8Bit(std::strerror(EIO))));
    if (lost)
        return operatorText(Text::LineHungUp);
#endif
    return m_port.errorString();
}

QString QtSerialLine::failureText(Text lead, const QString &detail) const
{
#ifdef Q_OS_WIN
    Q_UNUSED(detail);
    const QString name = m_settings.name.isEmpty() ? m_settings.device : m_settings.name;
    return operatorText(lead) + u' ' + name
           + operatorText(Text::WinErrorCode, {QString::number(::GetLastError())});
#else
    return operatorText(lead) + u' ' + portWhere(m_settings) + QStringLiteral(": ")
           + (detail.isEmpty() ? reason() : detail);
#endif
}
