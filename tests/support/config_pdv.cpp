#include "support/config_pdv.h"

#include "db/nondb.h"

QString GetConfigPDV(Registry &registry, Prompts &prompts, const QString &name)
{
    const QString server = name.isEmpty() ? GetServerName(registry, prompts) : name;
    return server.toLower() == QLatin1String("local") ? QStringLiteral("localhost:ConfigPDV")
                                                      : server + QStringLiteral(":ConfigPDV");
}
