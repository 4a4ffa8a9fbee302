#include "terminal/qt_serial_line.h"

#include "core/error.h"

#include <QEventLoop>
#include <QTimer>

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

QtSerialLine::QtSerialLine() = default;

QtSerialLine::~QtSerialLine() = default;

void QtSerialLine::open(const PortSettings &settings)
{
    close();
    m_cancelled = false;
    m_device = settings.device;
    m_name = settings.name.isEmpty() ? settings.device : settings.name;
    m_port.setPortName(settings.device);
    if (!m_port.open(QIODevice::ReadWrite))
        fail(Text::PortOpenFailed);
    if (!applySettings(settings)) {
        const QString detail = m_port.errorString();
        m_port.close();
        fail(Text::PortSettingsRefused, detail);
    }
    // Whatever a previous run left unread must not pass for this run's
    // first response.
    m_port.clear(QSerialPort::Input);
    if (onOpened)
        onOpened();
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
    m_port.close();
    if (onClosed)
        onClosed();
}

qint64 QtSerialLine::writeByte(quint8 byte)
{
    if (!m_port.isOpen())
        fail(Text::PortWriteFailed, QStringLiteral("the port is not open"));
    const char data = static_cast<char>(byte);
    if (m_port.write(&data, 1) != 1)
        fail(Text::PortWriteFailed);
    // The port would otherwise hold the byte until the event loop runs.
    if (!m_port.flush() && isLineFault(m_port.error()))
        fail(Text::PortWriteFailed);
    return 1;
}

qint64 QtSerialLine::readByte(quint8 &byte)
{
    if (!m_port.isOpen())
        fail(Text::PortReadFailed, QStringLiteral("the port is not open"));
    if (isLineFault(m_port.error()))
        fail(Text::PortReadFailed);
    if (m_port.bytesAvailable() == 0) {
        // The port fills its buffer only from the event loop; take what the
        // system already holds without blocking.
        if (!m_port.waitForReadyRead(0)) {
            if (isLineFault(m_port.error()))
                fail(Text::PortReadFailed);
            m_port.clearError();
            return 0;
        }
    }
    char data = 0;
    const qint64 count = m_port.read(&data, 1);
    if (count < 0)
        fail(Text::PortReadFailed);
    if (count == 1)
        byte = static_cast<quint8>(data);
    return count;
}

SerialLine::Wait QtSerialLine::waitForData(std::chrono::milliseconds bound)
{
    if (std::exchange(m_cancelled, false))
        return Wait::Cancelled;
    // Anything readByte would act on, a fault included, ends the wait.
    if (!m_port.isOpen() || m_port.bytesAvailable() > 0 || isLineFault(m_port.error()))
        return Wait::Ready;

    QEventLoop loop;
    Wait result = Wait::TimedOut;
    const auto finish = [&](Wait wait) {
        result = wait;
        loop.quit();
    };
    QTimer bounds;
    bounds.setSingleShot(true);
    bounds.setTimerType(Qt::PreciseTimer);
    QObject::connect(&bounds, &QTimer::timeout, &loop, [&] { finish(Wait::TimedOut); });
    QObject::connect(&m_port, &QSerialPort::readyRead, &loop, [&] { finish(Wait::Ready); });
    QObject::connect(&m_port, &QSerialPort::aboutToClose, &loop, [&] { finish(Wait::Ready); });
    QObject::connect(&m_port, &QSerialPort::errorOccurred, &loop,
                     [&](QSerialPort::SerialPortError error) {
                         if (isLineFault(error))
                             finish(Wait::Ready);
                     });
    bounds.start(bound);

    QEventLoop *outer = std::exchange(m_waiting, &loop);
    loop.exec();
    m_waiting = outer;
    return std::exchange(m_cancelled, false) ? Wait::Cancelled : result;
}

void QtSerialLine::cancelWait()
{
    m_cancelled = true;
    if (m_waiting)
        m_waiting->quit();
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
        return QStringLiteral("the device was removed or the line was hung up");
#endif
    return m_port.errorString();
}

void QtSerialLine::fail(Text lead, const QString &detail)
{
#ifdef Q_OS_WIN
    Q_UNUSED(detail);
    throw ZvError(ErrorKind::Port, operatorText(lead) + u' ' + m_name
                  + QStringLiteral(" (win error code: %1)").arg(::GetLastError()));
#else
    QString where = m_name;
    if (m_device != m_name)
        where += QStringLiteral(" (") + m_device + u')';
    throw ZvError(ErrorKind::Port, operatorText(lead) + u' ' + where + QStringLiteral(": ")
                  + (detail.isEmpty() ? reason() : detail));
#endif
}
