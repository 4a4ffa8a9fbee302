#include "window/dialogs.h"

#include <QCoreApplication>
#include <QtTest>

class TstDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadDialogFollowsFolderSetting_data();
    void loadDialogFollowsFolderSetting();
};

void TstDialogs::loadDialogFollowsFolderSetting_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("dialogFolder");
    // The day files' folder, never the installed program's own.
    QTest::newRow("not set") << "" << QDir::currentPath();
    QTest::newRow("set") << "/srv/zv/logs" << "/srv/zv/logs";
}

void TstDialogs::loadDialogFollowsFolderSetting()
{
    QFETCH(QString, setting);
    QFETCH(QString, dialogFolder);

    const Prompts::FileChoice choice = loadDialogChoice(setting);
    QCOMPARE(choice.folder, dialogFolder);
    QCOMPARE(choice.title, "Izaberite datoteku log-a");
    QCOMPARE(choice.filters, QStringList{"Log datoteke (*.txt)"});
    QCOMPARE(choice.defaultSuffix, "txt");
}

QTEST_GUILESS_MAIN(TstDialogs)
#include "tst_dialogs.moc"
