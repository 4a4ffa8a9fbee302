#include "core/error.h"
#include "core/texts.h"

#include <QTest>

Q_DECLARE_METATYPE(Text)
Q_DECLARE_METATYPE(ErrorKind)

class TstTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Arguments go in one pass: one that holds a % sign or a number stays
    // as it is, and the system's texts come out byte for byte.
    void arguments_data()
    {
        QTest::addColumn<Text>("id");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << Text::TerminalSilent << QStringList() << "Terminal ne odgovara!";
        QTest::newRow("path with %2")
            << Text::CannotOpenFile << QStringList{"C:\\logs\\%2.txt", "Access denied"}
            << "Cannot open file \"C:\\logs\\%2.txt\". Access denied";
        QTest::newRow("three, in order")
            << Text::RegistryFileDamaged << QStringList{"user.reg", "7", "%1"}
            << "Greska u fajlu registra user.reg, red 7: %1";
        QTest::newRow("non-ASCII") << Text::ServerNameWriteFailed << QStringList()
                                   << QString::fromUtf8("Greška prilikom upisa imena servera u registre!");
    }
    void arguments()
    {
        QFETCH(Text, id);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        QCOMPARE(operatorText(id, args), text);
    }

    // A failure of the table carries its kind, so a handler need not read
    // the words to tell a cancel from a fault.
    void failuresCarryTheirKind_data()
    {
        QTest::addColumn<Text>("id");
        QTest::addColumn<ErrorKind>("kind");
        QTest::newRow("terminal") << Text::TerminalSilent << ErrorKind::Terminal;
        QTest::newRow("cancel") << Text::ReceptionCancelled << ErrorKind::Cancelled;
        QTest::newRow("database") << Text::DatabaseNotResponding << ErrorKind::Database;
        QTest::newRow("file") << Text::CannotRemoveFile << ErrorKind::File;
        QTest::newRow("settings") << Text::InvalidDataType << ErrorKind::Settings;
    }
    void failuresCarryTheirKind()
    {
        QFETCH(Text, id);
        QFETCH(ErrorKind, kind);
        const ZvError error(id, {QStringLiteral("x"), QStringLiteral("y")});
        QCOMPARE(error.kind(), kind);
        QCOMPARE(error.text(), operatorText(id, {QStringLiteral("x"), QStringLiteral("y")}));
        QCOMPARE(errorText(error), error.text());
    }
};

QTEST_GUILESS_MAIN(TstTexts)
#include "tst_texts.moc"
