#pragma once

#include "core/prompts.h"

#include <QDialog>
#include <QHash>
#include <functional>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QToolButton;
class Registry;
class SettingsStore;

// A path field shows a path with a blank between double quotes, and reading
// it gives the path without them; a path typed with blanks and no quotes is
// read whole.
QString pathFieldText(const QString &path);
QString pathOfField(const QString &text);

// Whole minutes that fit LogInterval's milliseconds and run the timer:
// 0 (never on its own) to 35791.
inline constexpr int kMaxLogMinutes = 35791;

// "Podesavanja": the serial settings with the port's device, the collection
// interval in whole minutes, the database path with its test, and the folder
// of the day files. It reads and writes through the program's settings
// store; nothing is written before OK.
class TfrmOptions : public QDialog
{
    Q_OBJECT

public:
    // How the database test ended: the connection moved to the path, the
    // path did not open (the connection stays as it was), or nothing was
    // tried while a run uses the connection. `reason` says why it failed.
    enum class TestOutcome { Opens, Fails, Busy };
    using TestAnswer = std::function<void(TestOutcome, const QString &reason)>;
    // Tries the program's database connection on `path`; the answer comes
    // later, or within the call.
    using DatabaseTest = std::function<void(const QString &path, const TestAnswer &answer)>;

    // Fills the fields from the store; a store that cannot be read raises.
    TfrmOptions(SettingsStore &settings, Registry &registry, Prompts &prompts,
                DatabaseTest testDatabase, QWidget *parent = nullptr);

protected:
    // Enter and Esc do nothing special: only the two commands end it.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildLayout();
    std::function<void()> handler(void (TfrmOptions::*method)());
    void FormCreate();
    void showDevice(int comPort);

    void btnOKClick();
    void btnPrekidClick();
    void sbTestClick();
    void browseDatabase();
    void browseLogFolder();

    SettingsStore &m_settings;
    Registry &m_registry;
    Prompts &m_prompts;
    DatabaseTest m_testDatabase;

    QSpinBox *edtPort = nullptr;
    QLineEdit *edtUredjaj = nullptr;
    QSpinBox *edtData = nullptr;
    QCheckBox *cbxParity = nullptr;
    QSpinBox *edtStop = nullptr;
    QLineEdit *edtMin = nullptr;
    QLineEdit *fnBaza = nullptr;
    QToolButton *sbTest = nullptr;
    QLineEdit *fnLogovi = nullptr;

    // The device shown for each port number, as the operator left it.
    QHash<int, QString> m_devices;
    // The devices as stored, to write only what the operator changed.
    QHash<int, QString> m_storedDevices;
    int m_devicePort = 0;
};
