/*
 * Checks serverPathOf, which rewrites a path typed as a UNC network path into the host:path form
 * stored for the database. When the configured server name is not blank, it is trimmed and used in
 * place of the typed host. Each data row gives the typed path, the configured name and the
 * expected result. Paths without two leading backslashes, a host and something after the host come
 * back unchanged.
 */
#include "db/server_path.h"

#include <QtTest>

class TestServerPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsNetworkPaths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("server");   // the configured server name
        QTest::addColumn<QString>("stored");

        // A one-letter share is read as a drive and gains a colon, so \\host\c\baze\log.gdb
        // becomes host:c:\baze\log.gdb; a longer share, as in the named and two-letter rows, is
        // kept as it is.
        QTest::newRow("drive share") << "\\\\host\\c\\baze\\log.gdb" << "" << "host:c:\\baze\\log.gdb";
        QTest::newRow("named share") << "\\\\host\\baze\\log.gdb" << "" << "host:baze\\log.gdb";
        QTest::newRow("drive share, configured server")
            << "\\\\server\\d\\baze\\log.gdb" << "dbserver" << "dbserver:d:\\baze\\log.gdb";
        QTest::newRow("configured server with blanks around")
            << "\\\\host\\d\\zv.fdb" << " dbserver " << "dbserver:d:\\zv.fdb";
        // The configured name LOCAL is stored as localhost.
        QTest::newRow("configured local") << "\\\\pc7\\c\\zv.fdb" << "LOCAL" << "localhost:c:\\zv.fdb";
        QTest::newRow("blank configured name") << "\\\\host\\c\\zv.fdb" << "  " << "host:c:\\zv.fdb";
        QTest::newRow("two-letter share") << "\\\\host\\cd\\zv.fdb" << "" << "host:cd\\zv.fdb";
        QTest::newRow("single letter file") << "\\\\host\\c" << "" << "host:c";
        QTest::newRow("blanks in the path")
            << "\\\\host\\c\\Moje baze\\zv log.fdb" << "" << "host:c:\\Moje baze\\zv log.fdb";

        // Not a network path, or one without a host and a path on it.
        QTest::newRow("drive letter") << "c:\\baze\\log.gdb" << "dbserver" << "c:\\baze\\log.gdb";
        QTest::newRow("single backslash") << "\\baze\\log.gdb" << "dbserver" << "\\baze\\log.gdb";
        QTest::newRow("already converted") << "host:c:\\zv.fdb" << "" << "host:c:\\zv.fdb";
        QTest::newRow("unix path") << "/var/lib/zv.fdb" << "dbserver" << "/var/lib/zv.fdb";
        QTest::newRow("host only") << "\\\\host" << "" << "\\\\host";
        QTest::newRow("no host") << "\\\\\\c\\zv.fdb" << "dbserver" << "\\\\\\c\\zv.fdb";
        QTest::newRow("empty") << "" << "dbserver" << "";
    }

    void convertsNetworkPaths()
    {
        QFETCH(QString, typed);
        QFETCH(QString, server);
        QFETCH(QString, stored);
        QCOMPARE(serverPathOf(typed, server), stored);
    }
};

QTEST_GUILESS_MAIN(TestServerPath)
#include "tst_server_path.moc"
