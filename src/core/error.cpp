#include "core/error.h"

QString errorText(const std::exception &e)
{
    if (const auto *zv = dynamic_cast<const ZvError *>(&e))
        return zv->text();
    return QString::fromLocal8Bit(e.what());
}
