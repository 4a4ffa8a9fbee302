#include "app/startup.h"

#include "core/error.h"
#include "core/prompts.h"
#include "db/database.h"

QString openFailedText(const QString &path)
{
    return QStringLiteral("Greska u otvaranju baze: ") + path + QLatin1Char('!');
}

std::optional<QString> openAtStartUp(Database &database, const QString &path, Prompts &prompts)
{
    try {
        database.open(path);
        return std::nullopt;
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, openFailedText(path));
        return errorText(e);
    }
}
