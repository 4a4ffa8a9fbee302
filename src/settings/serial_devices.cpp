#include "settings/serial_devices.h"

#include "core/error.h"
#include "settings/settings_table.h"

namespace {
const QString kPortsKey = QLatin1String(settings::portDevices.key);
QString portName(int comPort) { return QStringLiteral("COM%1").arg(comPort); }
} // namespace

QString serialDevice(const Registry &registry, int comPort)
{
    const QString port = portName(comPort);
    const auto mapped = registry.value(settings::portDevices.root, kPortsKey, port);
    // A value of another type is a mistake of whoever wrote it; opening
    // the system's port instead would hide it behind a port that is silent.
    if (mapped && !mapped->isString())
        throw ZvError(Text::InvalidDataType, {QStringLiteral("Ports\\") + port});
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
    registry.setValue(settings::portDevices.root, kPortsKey, portName(comPort), RegValue::string(device));
}
