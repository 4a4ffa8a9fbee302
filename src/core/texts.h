#pragma once

#include <QString>

// The texts the operator reads, by name. They live in one table
// (texts.cpp), like the C library's error strings: a wording changes in one
// place, and code and tests name a text instead of repeating it.
enum class Text {
    // Day files
    DayFileSaved,              // + file name
    DayFileNotSaved,           // + file name
    DayFileLoaded,             // + full path
    LoadedLogTransferred,
    LoadedLogNotTransferred,
    LoadedLogCleared,
    ClearPaneQuestion,
    NulIgnored,                // + number of bytes
    LinesRecovered,            // + number of lines
    FolderNotWritable,         // + folder, " (", reason, ")"
    // A command that waits for the run in progress
    RunInProgress,
    // Settings dialog
    DatabasePathOk,
    MinutesOutOfRange,         // .arg(largest number of minutes)
    NotAValidInteger,          // .arg(the text as typed)
    SetAsideSaved,             // + file name
    SetAsideNotSaved,          // + file name
    // Collection cycle
    TriggerRemembered,
    // Status bar of the window; %1, %2 as in the texts
    StateIdle,
    StateConnecting,
    StateDownloading,          // %1 records, %2 elapsed m:ss
    StateTransferring,
    StateLastRunOk,            // %1 time, %2 records
    StateLastRunFailed,        // %1 time
    StateRunRemembered,
    // Data pane title
    PaneTitle,                 // %1 lines
};

QString operatorText(Text id);
