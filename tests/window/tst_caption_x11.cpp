// The caption as the window manager shows it. The offscreen platform keeps
// a window's title to itself, and the X platform adds to it (the program's
// display name, for one) on its way to the window manager, so this test
// starts an X server of its own and reads the title back from it.

#include "app/collector.h"
#include "core/clock.h"
#include "db/database.h"
#include "db/database_transfer_service.h"
#include "db/transfer.h"
#include "settings/memory_registry.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"
#include "support/fake_line.h"
#include "window/dialogs.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <QtTest>

#include <chrono>

namespace {

constexpr auto kServerStartBound = std::chrono::seconds(10);
constexpr auto kToolBound = std::chrono::seconds(10);

// The title of X window `id` as the window manager reads it.
QString windowNameOnServer(WId id)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"),
               {QStringLiteral("getwindowname"), QString::number(quint64(id))});
    if (!tool.waitForFinished(int(std::chrono::milliseconds(kToolBound).count())))
        return QStringLiteral("<xdotool did not answer>");
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

class TestCaptionX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void captionIsExactlyTheText()
    {
        MemoryRegistry registry;
        registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                          RegValue::string(QStringLiteral("local")));
        SettingsStore settings(registry);
        const QString path = QStringLiteral("/nowhere/zv.fdb");
        settings.write(settings::databaseName, path);
        FakeLine line;
        FakePrompts prompts;
        SystemClock clock;
        nameWindowProgram();
        Database database;
        DatabaseTransferService transfer(database);
        Collector collector(settings, registry, line, prompts, clock, transfer);
        TMainForm window(collector, settings, registry, database, prompts, clock);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QString caption = QStringLiteral("Zelvanor.4500 (") + path + QLatin1Char(')');
        QCOMPARE(window.windowHandle()->title(), caption);
        QTRY_COMPARE(windowNameOnServer(window.windowHandle()->winId()), caption);
    }
};

int main(int argc, char *argv[])
{
    // An X server of our own, on the first free display from :90 on.
    QTemporaryDir home;
    QProcess server;
    int display = 90;
    for (; display < 140; ++display) {
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            break;
    }
    server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                          QStringLiteral("-screen"), QStringLiteral("0"),
                                          QStringLiteral("1024x768x24")});
    if (!server.waitForStarted()) {
        qCritical("Xvfb did not start: %s", qPrintable(server.errorString()));
        return 1;
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    QDeadlineTimer ready(kServerStartBound);
    while (!QFileInfo::exists(socket) && !ready.hasExpired()
           && server.state() == QProcess::Running)
        QThread::msleep(20);
    if (!QFileInfo::exists(socket)) {
        qCritical("Xvfb did not make %s", qPrintable(socket));
        server.kill();
        server.waitForFinished();
        return 1;
    }
    qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());

    int status = 0;
    {
        QApplication app(argc, argv);
        TestCaptionX11 test;
        status = QTest::qExec(&test, argc, argv);
    }
    server.terminate();
    if (!server.waitForFinished(3000)) {
        server.kill();
        server.waitForFinished();
    }
    return status;
}

#include "tst_caption_x11.moc"
