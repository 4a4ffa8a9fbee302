#include "terminal/line_factory.h"

#include "terminal/tcp_line.h"

std::unique_ptr<Line> makeLine(const QString &device, const SerialLineMaker &serial)
{
    if (isTcpDevice(device))
        return std::make_unique<TcpLine>();
    return serial();
}
