/*
 * The settings dialog: it builds its fields and a vertical bar of two commands, fills them from
 * the settings store and the registry, and on OK checks them and writes them back. The constructor
 * runs buildLayout, which creates every field, and then FormCreate, which reads each port's device
 * into m_devices before it sets the port field. As the port changes, showDevice keeps what was
 * typed for the old port and shows the new port's device. btnOKClick refuses bad minutes or a bad
 * device address before writing anything, converts a network database path, and writes field by
 * field. The database test goes out through m_testDatabase, and its answer is checked against a
 * QPointer in case the dialog is gone.
 */
#include "window/options.h"

#include "app/error_box.h"
#include "app/startup.h"
#include "core/error.h"
#include "core/texts.h"
#include "db/nondb.h"
#include "db/server_path.h"
#include "db/transfer.h"
#include "settings/serial_devices.h"
#include "settings/settings_store.h"
#include "terminal/tcp_line.h"
#include "window/dialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QPointer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QLatin1Char kQuote('"');
// For example, 5 minutes is stored as 300000, and a stored 90000 shows as 1, because FormCreate
// divides as integers.
constexpr int kMinute = 60000;   // LogInterval is in milliseconds

// Tool tip of fnBaza. The conversion it describes is the one btnOKClick does through serverPathOf,
// while sbTestClick passes the field's path unconverted.
const QString kNetworkPathTip = QStringLiteral(
    "Mrezna putanja se pri OK upisuje u obliku koji prima server baze:\n"
    "\\\\racunar\\c\\baze\\log.gdb postaje server:c:\\baze\\log.gdb.\n"
    "Server je ime servera baze iz podesavanja (local je ovaj racunar);\n"
    "kada ono nije upisano, to je racunar iz putanje.\n"
    "Test baze proba putanju onako kako je ovde upisana.");

// A field's folder, for a browse dialog to start in: the folder of a local
// path, nothing for a path on a server.
QString startFolder(const QString &path, bool isFolder)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute())   // relative, or server:path
        return QString();
    // A folder field is its own start folder; for a file such as /data/log.gdb it is the
    // containing folder, /data.
    return isFolder ? path : info.absolutePath();
}

// The range also clamps a stored value that lies outside it. The port field's range 1..4 also sets
// which ports FormCreate reads devices for.
QSpinBox *spinField(const char *name, int minimum, int maximum)
{
    auto *field = new QSpinBox;
    field->setObjectName(QLatin1String(name));
    field->setRange(minimum, maximum);
    field->setMinimumWidth(44);
    return field;
}

// The browse action is found again by browseName at the end of buildLayout so it can be connected,
// so the two names must match.
QLineEdit *pathField(const char *name, const QString &browseName)
{
    auto *field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    QAction *browse = field->addAction(
        field->style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(browseName);
    browse->setToolTip(QStringLiteral("Izaberi..."));
    return field;
}

QLabel *label(const QString &text, QWidget *buddy)
{
    auto *shown = new QLabel(text);
    shown->setBuddy(buddy);
    return shown;
}

} // namespace

// Only a path with a blank gets quotes: C:\My Logs becomes "C:\My Logs", and a path with no blank,
// or an empty one, is returned unchanged.
QString pathFieldText(const QString &path)
{
    return path.contains(QLatin1Char(' ')) ? kQuote + path + kQuote : path;
}

QString pathOfField(const QString &text)
{
    const QString path = text.trimmed();
    // Strips one pair only when the text both starts and ends with a quote; the size check keeps a
    // lone " from being cut below zero, so it is returned as it is.
    if (path.size() >= 2 && path.startsWith(kQuote) && path.endsWith(kQuote))
        return path.mid(1, path.size() - 2);
    return path;
}

TfrmOptions::TfrmOptions(SettingsStore &settings, Registry &registry, Prompts &prompts,
                         DatabaseTest testDatabase, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_registry(registry)
    , m_prompts(prompts)
    , m_testDatabase(std::move(testDatabase))
{
    // Must come first: FormCreate writes into the field pointers that buildLayout creates.
    buildLayout();
    FormCreate();
}

void TfrmOptions::buildLayout()
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Podesavanja"));
    setModal(true);

    edtPort = spinField("edtPort", 1, 4);
    edtUredjaj = new QLineEdit;
    edtUredjaj->setObjectName(QStringLiteral("edtUredjaj"));
    edtUredjaj->setToolTip(QStringLiteral("Uredjaj serijskog porta, na primer /dev/ttyUSB0"));
    edtData = spinField("edtData", 7, 8);
    cbxParity = new QCheckBox(QStringLiteral("Parity"));
    cbxParity->setObjectName(QStringLiteral("cbxParity"));
    edtStop = spinField("edtStop", 1, 2);

    edtMin = new QLineEdit;
    edtMin->setObjectName(QStringLiteral("edtMin"));
    edtMin->setFrame(false);
    edtMin->setMaximumWidth(56);

    fnBaza = pathField("fnBaza", QStringLiteral("actBrowseBaza"));
    fnBaza->setMinimumWidth(409);
    fnBaza->setToolTip(kNetworkPathTip);
    sbTest = new QToolButton;
    sbTest->setObjectName(QStringLiteral("sbTest"));
    sbTest->setAutoRaise(true);
    sbTest->setFixedSize(23, 22);
    sbTest->setIcon(QIcon(QStringLiteral(":/icons/test.png")));
    sbTest->setToolTip(QStringLiteral("Test baze"));

    fnLogovi = pathField("fnLogovi", QStringLiteral("actBrowseLogovi"));
    fnLogovi->setToolTip(QStringLiteral("Prazno: radni folder programa"));

    // The port and its device on one line, the frame settings below.
    auto *port = new QHBoxLayout;
    port->addWidget(label(QStringLiteral("COM port : "), edtPort));
    port->addWidget(edtPort);
    port->addSpacing(8);
    auto *lblUredjaj = label(QStringLiteral("Uredjaj : "), edtUredjaj);
    port->addWidget(lblUredjaj);
    // On Windows COM<n> is the device itself; the field is there for a
    // terminal behind a serial device server.
    port->addWidget(edtUredjaj, 1);

    auto *frame = new QHBoxLayout;
    frame->addWidget(label(QStringLiteral("Data bits : "), edtData));
    frame->addWidget(edtData);
    frame->addSpacing(12);
    frame->addWidget(cbxParity);
    frame->addSpacing(12);
    frame->addWidget(label(QStringLiteral("Stop bits : "), edtStop));
    frame->addWidget(edtStop);
    frame->addStretch(1);

    auto *interval = new QHBoxLayout;
    interval->addWidget(label(QStringLiteral("Logovati svakih"), edtMin));
    interval->addWidget(edtMin);
    interval->addWidget(new QLabel(QStringLiteral("minuta")));
    interval->addStretch(1);

    auto *database = new QHBoxLayout;
    database->addWidget(fnBaza, 1);
    database->addWidget(sbTest);

    auto *fields = new QVBoxLayout;
    fields->addLayout(port);
    fields->addLayout(frame);
    fields->addLayout(interval);
    fields->addWidget(label(QStringLiteral("Logovati u bazu"), fnBaza));
    fields->addLayout(database);
    fields->addWidget(label(QStringLiteral("Folder dnevnih logova"), fnLogovi));
    fields->addWidget(fnLogovi);
    fields->addStretch(1);

    auto *barDugmici = new QToolBar;
    barDugmici->setObjectName(QStringLiteral("barDugmici"));
    barDugmici->setOrientation(Qt::Vertical);
    barDugmici->setMovable(false);
    barDugmici->setFloatable(false);
    barDugmici->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Adds a text-only action, styles the tool button the bar made for it, and connects the action
    // through the guarded handler. It returns the button so the tab order can end on the commands.
    const auto command = [&](const char *name, const QString &caption,
                             void (TfrmOptions::*method)()) {
        QAction *action = barDugmici->addAction(caption);
        action->setObjectName(QLatin1String(name));
        // Raised like buttons, and reached with Tab (a tool bar keeps its
        // buttons out of the focus chain); Space presses the one in focus.
        auto *button = qobject_cast<QToolButton *>(barDugmici->widgetForAction(action));
        button->setMinimumSize(90, 26);
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::TabFocus);
        connect(action, &QAction::triggered, this, handler(method));
        return button;
    };
    QToolButton *ok = command("btnOK", QStringLiteral("OK"), &TfrmOptions::btnOKClick);
    QToolButton *prekid =
        command("btnPrekid", QStringLiteral("Prekid"), &TfrmOptions::btnPrekidClick);

    auto *window = new QHBoxLayout(this);
    window->setContentsMargins(8, 8, 4, 8);
    window->addLayout(fields, 1);
    window->addWidget(barDugmici, 0, Qt::AlignTop);
    // The dialog takes its layout's size hint and cannot be resized.
    window->setSizeConstraint(QLayout::SetFixedSize);

    // Follows the visual order top to bottom, then OK and Prekid, which are in the chain only
    // because of their TabFocus policy.
    setTabOrder(edtPort, edtUredjaj);
    setTabOrder(edtUredjaj, edtData);
    setTabOrder(edtData, cbxParity);
    setTabOrder(cbxParity, edtStop);
    setTabOrder(edtStop, edtMin);
    setTabOrder(edtMin, fnBaza);
    setTabOrder(fnBaza, sbTest);
    setTabOrder(sbTest, fnLogovi);
    setTabOrder(fnLogovi, ok);
    setTabOrder(ok, prekid);

    // Each port change swaps the device field: the old port's text is saved and the new port's
    // device is shown.
    connect(edtPort, &QSpinBox::valueChanged, this, &TfrmOptions::showDevice);
    connect(sbTest, &QToolButton::clicked, this, handler(&TfrmOptions::sbTestClick));
    connect(fnBaza->findChild<QAction *>(QStringLiteral("actBrowseBaza")), &QAction::triggered,
            this, handler(&TfrmOptions::browseDatabase));
    connect(fnLogovi->findChild<QAction *>(QStringLiteral("actBrowseLogovi")),
            &QAction::triggered, this, handler(&TfrmOptions::browseLogFolder));
}

std::function<void()> TfrmOptions::handler(void (TfrmOptions::*method)())
{
    // Each command and browse action runs through guardedHandler with this dialog's prompts.
    return guardedHandler(m_prompts, this, method);
}

void TfrmOptions::FormCreate()
{
    // Read before the port field is set, which shows its device.
    for (int port = edtPort->minimum(); port <= edtPort->maximum(); ++port)
        m_devices.insert(port, serialDevice(m_registry, port));
    // The copy lets btnOKClick write a device to the registry only when it differs from what was
    // read.
    m_storedDevices = m_devices;

    // A stored value outside a spin field's range shows as its nearest bound.
    edtPort->setValue(m_settings.read(settings::comPort));
    // The explicit call covers a stored port of 1. The field already holds 1 (its minimum), so
    // setValue emits no valueChanged; otherwise this call only redisplays the same device.
    showDevice(edtPort->value());
    edtData->setValue(m_settings.read(settings::dataBits));
    edtStop->setValue(m_settings.read(settings::stopBits));
    // Only a stored 1 checks parity; any other value leaves it unchecked.
    cbxParity->setChecked(m_settings.read(settings::parity) == 1);
    edtMin->setText(QString::number(m_settings.read(settings::logInterval) / kMinute));
    fnBaza->setText(pathFieldText(m_settings.read(settings::databaseName)));
    fnLogovi->setText(pathFieldText(m_settings.read(settings::logFolder)));
}

void TfrmOptions::showDevice(int comPort)
{
    // 0 means no port shown yet, so the first call saves nothing. Example: type X on port 2,
    // switch to 3, and X is kept under 2 and shown again on switching back.
    if (m_devicePort != 0)
        m_devices.insert(m_devicePort, edtUredjaj->text().trimmed());
    m_devicePort = comPort;
    // A port with no entry shows an empty field.
    edtUredjaj->setText(m_devices.value(comPort));
}

void TfrmOptions::keyPressEvent(QKeyEvent *event)
{
    // Swallowed so QDialog's default Escape and Enter handling, which would reject or accept,
    // never runs; every other key goes to QDialog.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TfrmOptions::btnOKClick()
{
    // Minutes that are a number but no interval are refused before anything
    // is written; a text that is no number at all fails where it is read.
    const QString minutesText = edtMin->text();
    bool isNumber = false;
    // Example: " 15 " gives 15; "" or "abc" sets isNumber false; "-3" and 99999 are numbers,
    // refused by the range check below.
    const qlonglong minutes = minutesText.trimmed().toLongLong(&isNumber, 10);
    if (isNumber && (minutes < 0 || minutes > kMaxLogMinutes)) {
        m_prompts.box(Prompts::Box::Error, operatorText(Text::MinutesOutOfRange).arg(kMaxLogMinutes));
        edtMin->setFocus();
        return;
    }

    // A device server's address that cannot be one is refused before
    // anything is written, as minutes are.
    const QString typedDevice = edtUredjaj->text().trimmed();
    if (isTcpDevice(typedDevice) && !parseTcpDevice(typedDevice)) {
        m_prompts.box(Prompts::Box::Error, operatorText(Text::DeviceNotTcp, {typedDevice}));
        edtUredjaj->setFocus();
        return;
    }

    QString path = pathOfField(fnBaza->text());
    // A path starting with two backslashes is a network path; it is rewritten into the server
    // form, using the server name that GetServerName returns.
    if (path.startsWith(QLatin1String("\\\\")))
        path = serverPathOf(path, GetServerName(m_registry, m_prompts));

    // What a spin field shows is what it writes, also while it is being
    // edited: an emptied field shows its value again.
    for (QSpinBox *field : {edtPort, edtData, edtStop})
        field->interpretText();
    const int port = edtPort->value();
    m_settings.write(settings::comPort, port);
    // Only the device of the port selected at OK is written; devices typed under other ports stay
    // in the dialog.
    if (typedDevice != m_storedDevices.value(port)) {
        setSerialDevice(m_registry, port, typedDevice);
        m_storedDevices.insert(port, typedDevice);
    }
    m_settings.write(settings::dataBits, edtData->value());
    m_settings.write(settings::stopBits, edtStop->value());
    m_settings.write(settings::parity, cbxParity->isChecked() ? 1 : 0);
    // By here port, device, data bits, stop bits and parity are written. The throw leaves
    // interval, database and folder as stored and skips accept(), so the dialog stays open.
    if (!isNumber)
        throw ZvError(Text::NotAValidInteger, {minutesText});
    // The range check keeps this in an int: 35791 × 60000 = 2147460000.
    m_settings.write(settings::logInterval, int(minutes) * kMinute);
    m_settings.write(settings::databaseName, path);
    // The log folder is stored unquoted and as typed, with no server conversion.
    m_settings.write(settings::logFolder, pathOfField(fnLogovi->text()));
    accept();
}

void TfrmOptions::btnPrekidClick()
{
    reject();
}

void TfrmOptions::sbTestClick()
{
    // The path as typed: a network path is tried without conversion.
    const QString path = pathOfField(fnBaza->text());
    // One test at a time; the answer may come after the dialog ended.
    sbTest->setEnabled(false);
    // Null once the dialog is destroyed; a late answer is then dropped.
    const QPointer<TfrmOptions> self(this);
    m_testDatabase(path, [self, path](TestOutcome outcome, const QString &reason) {
        if (!self)
            return;
        // Re-enabled before any box so the next test can start once this one is answered.
        self->sbTest->setEnabled(true);
        switch (outcome) {
        case TestOutcome::Busy:
            self->m_prompts.box(Prompts::Box::Warning, operatorText(Text::RunInProgress));
            break;
        case TestOutcome::Fails:
            // Why, below the box's own line: a wrong path, a refused login
            // and a server that is down each want a different remedy.
            self->m_prompts.box(Prompts::Box::Error,
                                openFailedText(path) + u'\n'
                                    + operatorText(Text::FailureReason, {OneLine(reason)}));
            break;
        case TestOutcome::Opens:
            self->m_prompts.box(Prompts::Box::Information, operatorText(Text::DatabasePathOk));
            break;
        }
    });
}

void TfrmOptions::browseDatabase()
{
    const QString current = pathOfField(fnBaza->text());
    const auto chosen = m_prompts.openFile(
        databaseBrowseChoice(startFolder(current, false)));
    if (chosen)
        fnBaza->setText(pathFieldText(*chosen));
}

void TfrmOptions::browseLogFolder()
{
    const QString current = pathOfField(fnLogovi->text());
    Prompts::FileChoice choice{QStringLiteral("Izaberite folder dnevnih logova"), {}, {},
                               startFolder(current, true)};
    // Makes openFile show directories rather than files.
    choice.pickFolder = true;
    if (const auto chosen = m_prompts.openFile(choice))
        fnLogovi->setText(pathFieldText(*chosen));
}
