#pragma once

#include "core/prompts.h"

// The file dialogs of the window's commands.

// Start-up's question for the attendance database while none is set.
// Both database dialogs list *.gdb and *.fdb together in their first filter.
Prompts::FileChoice databaseChoice();
// The settings dialog's browse button for the database, starting in `folder`.
Prompts::FileChoice databaseBrowseChoice(const QString &folder);

// The open dialog for "Ucitaj log": it starts in the folder of the day
// files, the LogFolder setting when set, else the working directory.
Prompts::FileChoice loadDialogChoice(const QString &folderSetting);

// Start-up's first step of the window program: its desktop entry, which
// gives it its name on the taskbar and its icon.
void nameWindowProgram();

class QTranslator;

// Loads Qt's own translation of its texts (buttons, file dialogs) for the
// system's language from Qt's translations folder and installs it; false
// when Qt has none for that language.
bool installQtTranslation(QTranslator &translator);
