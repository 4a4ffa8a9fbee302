#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Every question and message box the system puts to the operator goes
// through here: the window answers with Qt dialogs, the headless collector
// prints or refuses, and tests answer from a script.
class Prompts
{
public:
    enum class Box { Error, Warning, Information };

    struct FileChoice
    {
        QString title;
        QStringList filters;     // e.g. "Log datoteke (*.txt)"
        QString defaultSuffix;   // without the dot
        QString folder;          // where the dialog starts
        bool pickFolder = false; // choose a folder instead of a file
    };

    virtual ~Prompts() = default;

    // An input box. Cancel gives back `initial`, as the operator left it.
    virtual QString inputBox(const QString &caption, const QString &prompt,
                             const QString &initial) = 0;
    // A modal box with the single button OK.
    virtual void box(Box kind, const QString &text) = 0;
    // A box with the single button OK that does not wait: the call returns
    // at once and the box stays up until the operator closes it. While one
    // is up, a newer notice replaces its text instead of opening another.
    virtual void notice(Box kind, const QString &text) = 0;
    // A plain message without an icon.
    virtual void showMessage(const QString &text) = 0;
    // A confirmation with Yes and No; true for Yes.
    virtual bool confirm(const QString &text) = 0;
    // The file-open dialog, or the folder dialog when `pickFolder` is set;
    // nothing when the operator cancels.
    virtual std::optional<QString> openFile(const FileChoice &choice) = 0;
};
