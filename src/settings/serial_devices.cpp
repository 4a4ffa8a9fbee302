#include "settings/serial_devices.h"

QString serialDevice(const Registry &registry, int comPort)
{
    const QString port = QStringLiteral("COM%1").arg(comPort);
    const auto mapped = registry.value(RegRoot::CurrentUser,
                                       kProductKey + QStringLiteral("\\Ports"), port);
    if (mapped && mapped->isString() && !mapped->text.isEmpty())
        return mapped->text;
#ifdef Q_OS_WIN
    return port;
#else
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
#endif
}
