// Files that hold passages or settings are for their owner and group only,
// whatever umask the program was started with: a desktop session's 022
// would leave employee passages readable by every account on the machine.

#include "app/health_check.h"
#include "core/durable.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"
#include "settings/file_registry.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <sys/stat.h>

namespace {

using Make = std::function<void(const QString &folder)>;

// The one passage line that every row writes.
const QString kLine = QStringLiteral("05.03.2024 08:00:00 - UserID: 17 / Normal - OK");
const QDate kDay(2024, 3, 5);

// Masks st_mode down to the permission bits plus the setuid, setgid and sticky bits. A failed
// stat() returns 07777, which matches no expected mode, so a file that is missing fails the
// comparison instead of passing it.
mode_t modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 07777;
    return status.st_mode & 07777;
}

// Writes the bytes and only then sets the permissions. A QVERIFY failure inside this helper
// returns only from the helper, so the calling code has to check currentTestFailed() itself.
void put(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

} // namespace

// Registers the std::function type so that each row can carry its own lambda in a data column.
Q_DECLARE_METATYPE(Make)

class TestFileModes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Forces umask 022 for the whole test case and restores the previous umask when it ends; every
    // expected mode must come out despite the 022.
    void initTestCase() { m_umask = ::umask(022); }
    void cleanupTestCase() { ::umask(m_umask); }
    void createdPrivate_data();
    void createdPrivate();

private:
    mode_t m_umask = 022;
};

void TestFileModes::createdPrivate_data()
{
    QTest::addColumn<Make>("make");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");

    QTest::newRow("journal") << Make([](const QString &folder) {
        Journal journal(journalPath(folder, QStringLiteral("COM2")));
        journal.add(kLine);
    }) << QStringLiteral("zelvanor-COM2.journal") << 0640;
    // The first Journal is closed by its scope before the mode is changed to 0604; after recover()
    // the file must be 0600, so the read right for others is gone and the group gets nothing.
    QTest::newRow("journal rewritten on recovery") << Make([](const QString &folder) {
        {
            Journal journal(journalPath(folder, QStringLiteral("COM2")));
            journal.add(kLine);
        }
        QFile::setPermissions(journalPath(folder, QStringLiteral("COM2")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                  | QFileDevice::ReadOther);
        Journal again(journalPath(folder, QStringLiteral("COM2")));
        again.recover();
    }) << QStringLiteral("zelvanor-COM2.journal") << 0600;
    QTest::newRow("day file") << Make([](const QString &folder) {
        QVERIFY(saveDayFile(folder, kDay, {kLine}).saved);
    }) << dayFileName(kDay) << 0640;
    QTest::newRow("set-aside file") << Make([](const QString &folder) {
        QVERIFY(saveSetAsideLines(folder, kDay, {kLine}).saved);
    }) << setAsideFileName(kDay) << 0640;
    QTest::newRow("settings file") << Make([](const QString &folder) {
        FileRegistry registry(folder + QStringLiteral("/user.reg"),
                              folder + QStringLiteral("/machine.reg"));
        registry.setValue(RegRoot::LocalMachine, kCompanyKey, QStringLiteral("server_name"),
                          RegValue::string(QStringLiteral("local")));
    }) << QStringLiteral("machine.reg") << 0640;
    // An administrator's world-readable file loses what others could read
    // at its next write; what the owner and group had stays.
    QTest::newRow("settings file written again") << Make([](const QString &folder) {
        // The file starts at 0664 (owner rw, group rw, others r); after one setValue() it must be
        // 0640.
        const QString path = folder + QStringLiteral("/user.reg");
        put(path, "REGEDIT4\n",
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                | QFileDevice::WriteGroup | QFileDevice::ReadOther);
        FileRegistry registry(path, folder + QStringLiteral("/machine.reg"));
        registry.setValue(RegRoot::CurrentUser, kProductKey, QStringLiteral("x"),
                          RegValue::string(QStringLiteral("1")));
    }) << QStringLiteral("user.reg") << 0640;
    QTest::newRow("last run") << Make([](const QString &folder) {
        recordSuccessfulRun(folder, QStringLiteral("COM2"), QDateTime::currentDateTime());
    }) << QStringLiteral("zelvanor-COM2.last-run") << 0640;
}

void TestFileModes::createdPrivate()
{
    QFETCH(Make, make);
    QFETCH(QString, file);
    QFETCH(int, mode);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    make(dir.path());
    // A failed QVERIFY inside the lambda returns only from the lambda, so the test stops here
    // instead of also comparing the mode of a file that may not exist.
    if (QTest::currentTestFailed())
        return;
    // Both modes are compared as octal strings, so a failure prints readable values such as 644
    // against 640.
    QCOMPARE(QString::number(modeOf(dir.filePath(file)), 8), QString::number(mode, 8));
}

QTEST_GUILESS_MAIN(TestFileModes)
#include "tst_file_modes.moc"
