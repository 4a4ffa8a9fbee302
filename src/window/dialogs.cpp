#include "window/dialogs.h"

#include "app/error_box.h"
#include "dayfile/dayfile.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

Prompts::FileChoice databaseFileChoice(const QString &filterName, const QString &folder)
{
    return {QStringLiteral("Izaberite bazu za logovanje"),
            {filterName + QStringLiteral(" (*.gdb *.fdb)"), QStringLiteral("Sve datoteke (*)")},
            QStringLiteral("gdb"),
            folder};
}

} // namespace

Prompts::FileChoice databaseChoice()
{
    return databaseFileChoice(QStringLiteral("InterBase database"), QString());
}

Prompts::FileChoice databaseBrowseChoice(const QString &folder)
{
    return databaseFileChoice(QStringLiteral("database files"), folder);
}

Prompts::FileChoice loadDialogChoice(const QString &folderSetting)
{
    // Where the day files are, which the installed program's own folder
    // never is.
    const QString folder = dayFileFolder(folderSetting);
    return {QStringLiteral("Izaberite datoteku log-a"), {QStringLiteral("Log datoteke (*.txt)")},
            QStringLiteral("txt"), folder};
}

void nameWindowProgram()
{
    // No display name: the platform would append it to every window title,
    // and the main window's caption must read as it is set. The boxes
    // carry the title themselves.
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvanor"));
}

bool installQtTranslation(QTranslator &translator)
{
    return translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))
           && QCoreApplication::installTranslator(&translator);
}
