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
};

QString operatorText(Text id);
