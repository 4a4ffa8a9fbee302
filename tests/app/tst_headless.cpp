// zelvanor-collect runs on servers without a display: nothing it loads may
// need the GUI libraries.

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

class TstHeadless : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void collectorNeedsNoGuiLibrary();
};

void TstHeadless::collectorNeedsNoGuiLibrary()
{
#ifndef Q_OS_LINUX
    QSKIP("reads an ELF dynamic section");
#endif
    const QString program = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zelvanor-collect");
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));

    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("--dynamic"), program});
    QVERIFY2(readelf.waitForFinished(30000), "readelf did not finish");
    QCOMPARE(readelf.exitCode(), 0);

    // (NEEDED)  Shared library: [libQt6Core.so.6]
    static const QRegularExpression needed(QStringLiteral(R"(\(NEEDED\).*\[([^\]]+)\])"));
    QStringList libraries;
    for (const QString &line : QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch match = needed.match(line);
        if (match.hasMatch())
            libraries << match.captured(1);
    }
    // The list was read: the core library is always among it.
    QVERIFY2(libraries.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(libraries.join(u' ')));

    static const QRegularExpression gui(QStringLiteral(R"(^lib(Qt6(Gui|Widgets|OpenGL)|GL|EGL|xcb|X11))"));
    for (const QString &library : libraries)
        QVERIFY2(!gui.match(library).hasMatch(), qPrintable(library));
}

QTEST_GUILESS_MAIN(TstHeadless)
#include "tst_headless.moc"
