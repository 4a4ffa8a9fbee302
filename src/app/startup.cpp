#include "app/startup.h"

#include "core/error.h"
#include "core/prompts.h"
#include "db/connect.h"

QString openFailedText(const QString &path)
{
    return QStringLiteral("Greska u otvaranju baze: ") + path + QLatin1Char('!');
}

std::optional<QString> openAtStartUp(QSqlDatabase &db, const QString &path, Registry &registry,
                                     Prompts &prompts)
{
    try {
        ConnectDatabase(db, path, registry, prompts);
        return std::nullopt;
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, openFailedText(path));
        return errorText(e);
    }
}
