#include "app/startup.h"

#include "app/error_box.h"
#include "core/error.h"
#include "core/prompts.h"
#include "db/connect.h"

#include <QGuiApplication>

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

void nameWindowProgram()
{
    QGuiApplication::setApplicationDisplayName(kAppTitle);
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvanor"));
}
