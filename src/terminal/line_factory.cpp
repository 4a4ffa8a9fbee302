#include "terminal/line_factory.h"

#include "terminal/tcp_line.h"

namespace {

std::unique_ptr<Line> makeTcpLine()
{
    return std::make_unique<TcpLine>();
}

} // namespace

std::unique_ptr<Line> makeLine(const QString &device, const SerialLineMaker &serial)
{
    if (isTcpDevice(device))
        return makeTcpLine();
    return serial();
}

ChosenLine::ChosenLine(SerialLineMaker serial, LineMaker tcp, QObject *parent)
    : Line(parent)
    , m_serialMaker(std::move(serial))
    , m_tcpMaker(tcp ? std::move(tcp) : LineMaker(makeTcpLine))
{
    // The serial line is made at once, so m_current is never null, even for isOpen() or write()
    // before the first open().
    m_current = &made(m_serial, m_serialMaker);
}

ChosenLine::~ChosenLine() = default;

Line &ChosenLine::made(std::unique_ptr<Line> &line, const LineMaker &maker)
{
    // A line is made and wired only once; later calls return it without connecting again, so no
    // signal is forwarded twice.
    if (line)
        return *line;
    line = maker();
    Line *inner = line.get();
    connect(inner, &Line::opened, this, &Line::opened);
    connect(inner, &Line::closed, this, &Line::closed);
    connect(inner, &Line::readyRead, this, &Line::readyRead);
    connect(inner, &Line::bytesWritten, this, &Line::bytesWritten);
    connect(inner, &Line::failed, this, &Line::failed);
    return *inner;
}

void ChosenLine::open(const PortSettings &settings)
{
    Line &next = isTcpDevice(settings.device) ? made(m_tcp, m_tcpMaker)
                                              : made(m_serial, m_serialMaker);
    // One line at a time: an opening on the other kind ends this one.
    if (&next != m_current)
        m_current->close();
    m_current = &next;
    m_current->open(settings);
}

bool ChosenLine::isOpen() const
{
    return m_current->isOpen();
}

void ChosenLine::close()
{
    m_current->close();
}

void ChosenLine::write(const QByteArray &bytes)
{
    m_current->write(bytes);
}

QByteArray ChosenLine::readAll()
{
    return m_current->readAll();
}
