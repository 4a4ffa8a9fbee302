#include "settings/serial_devices.h"

#include "core/error.h"

namespace {
const QString kPortsKey = kProductKey + QStringLiteral("\\Ports");
QString portName(int comPort) { return QStringLiteral("COM%1").arg(comPort); }
} // namespace

QString serialDevice(const Registry &registry, int comPort)
{
    const QString port = portName(comPort);
    const auto mapped = registry.value(RegRoot::CurrentUser, kPortsKey, port);
    // A value of another type is a mistake of whoever wrote it; opening
    // the system's port instead would hide it behind a port that is silent.
    if (mapped && !mapped->isString())
        throw ZvError(QStringLiteral("Invalid data type for 'Ports\\%1'").arg(port));
    if (mapped && !mapped->text.isEmpty())
        return mapped->text;
#ifdef Q_OS_WIN
    return port;
#else
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
#endif
}

void setSerialDevice(Registry &registry, int comPort, const QString &device)
{
    registry.setValue(RegRoot::CurrentUser, kPortsKey, portName(comPort), RegValue::string(device));
}
