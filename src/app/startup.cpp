#include "app/startup.h"

#include "core/error.h"
#include "core/prompts.h"
#include "db/database.h"

QString openFailedText(const QString &path)
{
    return operatorText(Text::DatabaseOpenFailed, {path});
}

StartUpOpen openAtStartUp(Database &database, const QString &path, Prompts &prompts)
{
    try {
        database.open(path);
        return {true, {}};
    } catch (const std::exception &e) {
        prompts.box(Prompts::Box::Error, openFailedText(path));
        return {false, errorText(e)};
    }
}
