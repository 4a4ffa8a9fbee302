#include "window/dialogs.h"

#include "app/error_box.h"

#include <QGuiApplication>

Prompts::FileChoice databaseChoice()
{
    return {QStringLiteral("Izaberite bazu za logovanje"),
            {QStringLiteral("InterBase database (*.gdb)"),
             QStringLiteral("Firebird database (*.fdb)")},
            QStringLiteral("gdb"),
            QString()};
}

Prompts::FileChoice loadDialogChoice(const QString &folderSetting)
{
    const QString folder = folderSetting.isEmpty() ? QCoreApplication::applicationDirPath()
                                                   : folderSetting;
    return {QStringLiteral("Izaberite datoteku log-a"), {QStringLiteral("Log datoteke (*.txt)")},
            QStringLiteral("txt"), folder};
}

void nameWindowProgram()
{
    QGuiApplication::setApplicationDisplayName(kAppTitle);
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvanor"));
}
