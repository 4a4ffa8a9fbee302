#include "db/server_path.h"

QString serverPathOf(const QString &typed, const QString &configuredServer)
{
    const QLatin1Char backslash('\\');
    if (!typed.startsWith(QLatin1String("\\\\")))
        return typed;
    const QString rest = typed.mid(2);
    const qsizetype hostEnd = rest.indexOf(backslash);
    if (hostEnd <= 0)
        return typed;

    QString path = rest.mid(hostEnd + 1);
    if (path.size() >= 2 && path.at(1) == backslash)
        path.insert(1, QLatin1Char(':'));

    QString server = configuredServer.trimmed();
    if (server.compare(QLatin1String("local"), Qt::CaseInsensitive) == 0)
        server = QStringLiteral("localhost");
    else if (server.isEmpty())
        server = rest.left(hostEnd);
    return server + QLatin1Char(':') + path;
}
