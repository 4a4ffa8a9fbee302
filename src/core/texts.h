#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What failed, so that a handler can tell a terminal that does not answer
// from a database that refuses without reading the text.
enum class ErrorKind { Terminal, Port, Database, Settings, File, Cancelled };

// The texts the operator reads, by name: status lines, boxes, questions and
// failures. They live in one table (texts.cpp), in the manner of the C
// library's error strings, so a wording changes in one place and code and
// tests name a text instead of repeating it. %1, %2, ... take arguments.
enum class Text {
    // The collection run
    Connecting,
    Connected,
    Closing,
    Disconnected,
    ErrorLead,                 // + the failure
    RunFailed,
    FailedAtTerminal,
    FailedAtDayFile,
    FailedAtDatabase,
    FailedAtSettings,
    FailureReason,             // %1 the failure
    LinesKept,                 // %1 lines in the pane
    PaneCleared,
    EndMarkerTail,             // after the date and time
    RunInProgress,

    // Day files
    DayFileSaved,              // + file name
    DayFileNotSaved,           // + file name
    FileMarkedReadOnly,        // why a day file was not saved
    FileLockTimedOut,
    LinesAdded,                // %1 lines appended
    DayFileLoaded,             // + full path
    LoadedLogTransferred,
    LoadedLogNotTransferred,
    LoadedLogCleared,
    ClearPaneQuestion,
    CannotOpenFile,            // %1 full path, %2 reason
    CannotRemoveFile,          // %1 path
    NulIgnored,                // + number of bytes
    LinesRecovered,            // + number of lines
    FolderNotWritable,         // + folder, " (", reason, ")"

    // The terminal and its line
    TerminalSilent,
    TerminalUnfinished,
    FrameLengthImpossible,
    FrameUnterminated,
    RecordTooShort,
    ReceptionCancelled,
    PortOpenFailed,            // + " (" the system's reason ")"
    PortSettingsRefused,
    PortWriteFailed,
    PortReadFailed,
    LineOpenTimedOut,          // %1 port
    RequestNotSent,
    LineClosed,                // %1 port
    WinErrorCode,              // %1 the system's error code
    ValueTypeNotHandled,       // %1 "Column" or "Parameter", %2 its number
    ParameterTypeNotBound,     // %1 parameter number
    ColumnTypeNotRead,         // %1 column number
    LineHungUp,
    TcpDeviceMalformed,        // reason after a port's lead text
    TcpConnectTimedOut,        // %1 seconds
    TcpConnectionClosed,
    PortNotOpen,

    // The database
    DatabaseOpenFailed,        // %1 path
    DatabaseClosed,
    DatabaseNotResponding,
    DataLocked,
    EventNotRegistered,        // %1 event name
    EventsLost,
    EngineTooOld,              // %1 the server's version, %2 the oldest accepted
    UnknownEngineVersion,
    NoDatabaseSet,
    DayFilesOnly,
    Transferred,               // after the count
    TransferFailed,            // + the failure
    LineSetAside,              // + the line
    IndexesMissing,
    Reconnected,
    DatabaseLost,              // %1 the reason
    DatabaseStillLost,         // %1 the reason
    IdsNotReserved,
    FetchRequested,
    FetchAnswered,
    FetchAnswerFailed,
    Listening,                 // %1 the event names

    // The login
    ServerNameCaption,
    ServerNamePrompt,
    ServerNameRequired,
    ServerNameStored,
    ServerNameNotStored,
    SysPassUnreadable,         // + the reason
    ServerNameWriteFailed,
    SysFileWriteFailed,
    PasswordTooShort,
    PasswordNotSingleByte,
    PasswordLengthMissing,

    // The settings
    KeyNotCreated,             // %1 key
    DataNotRead,               // %1 name
    DataNotWritten,            // %1 name
    InvalidDataType,           // %1 name
    RegistryFileDamaged,       // %1 file, %2 line, %3 what
    RegistryFileNotRead,       // %1 file, %2 reason
    RegistryFileNotWritten,    // %1 file, %2 reason
    RegistryKeyNotWritten,     // %1 key
    RegistryValueNotWritten,   // %1 name
    SystemRegistryFailed,      // %1 what, %2 system error code
    NotAValidInteger,          // %1 the text entered
    DatabasePathOk,
    MinutesOutOfRange,         // %1 largest number of minutes
    DeviceNotTcp,              // %1 the device typed

    // The headless collector
    CannotAsk,                 // %1 the question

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
    StateLastRunFailed,        // %1 time of the failure, %2 reason, %3 lines kept
    StateNothingNewSince,      // %1 time of the last run
    StateRunRemembered,
    // Data pane title
    PaneTitle,                 // %1 lines
    TransferSummary,           // %1 arrivals, %2 departures, %3 closed, %4 stored, %5 set aside

    // Installation: the stored password, the settings files, the health check
    PasswordPrompt,
    PasswordStored,            // %1 settings file
    PasswordEmpty,
    PasswordTooLong,           // %1 most characters
    PasswordCharacterRefused,  // %1 position
    PasswordMissingHint,       // %1 settings file
    SettingsFileMissing,       // %1 path, %2 environment variable
    CheckSetting,              // %1 name, %2 value, %3 source
    CheckDefault,
    CheckPasswordSet,
    CheckPasswordNotSet,
    CheckSettingsOk,           // %1 files
    CheckSettingsFailed,       // %1 reason
    CheckUnknownValue,         // %1 name, %2 file
    CheckNotANumber,           // %1 name, %2 file
    CheckPortOk,               // %1 port, %2 device
    CheckPortReachable,        // %1 port, %2 device
    CheckPortFailed,           // %1 port, %2 device, %3 reason
    CheckPortMissing,
    CheckPortBusy,
    CheckDatabaseOk,           // %1 path
    CheckDatabaseFailed,       // %1 path, %2 reason
    CheckDatabaseNotSet,
    CheckIndexesMissing,
    CheckLastRun,              // %1 date and time, %2 file
    CheckNoRunYet,             // %1 file
    // The journals of the ports
    PortInUse,                 // %1 port, %2 process id of its holder
    JournalAdopted,            // %1 port, %2 number of lines
    JournalEntriesSetAside,    // %1 journal file, %2 set-aside file, %3 number of entries
};

// The text of `id` with %1, %2, ... replaced by `args` in one pass, so an
// argument that holds a % sign stays as it is.
QString operatorText(Text id, const QStringList &args = {});

// The kind of failure `id` reports; nothing for the texts that are no
// failure.
std::optional<ErrorKind> errorKindOf(Text id);
