/*
 * Tests how terminal log lines are classified and split into date, time, user and key, how worked
 * time is rounded, and how multi-line server messages are joined onto one line. Most tests are
 * table driven: a _data method adds named rows and the test method compares one function's result
 * per row. One test proves date reading does not follow the system locale by running this same
 * executable as a child under an American locale; main spots the child's arguments and prints the
 * result instead of running the tests. A round-trip test writes a record to text and reads it
 * back.
 */
#include "db/record_fields.h"
#include "db/transfer.h"
#include "terminal/paket.h"
#include "terminal/record_line.h"

#include <QLocale>
#include <QProcess>
#include <QTest>

namespace {

// The test program run with this argument and a line prints the system's
// short date format and the date it reads from the line.
constexpr char readDateArg[] = "--read-date";
// Upper bound for the child to finish; if it runs out, waitForFinished fails the test.
constexpr int childBoundMs = 30000;

// Prints the locale's short date format first, so the parent can confirm the locale took effect,
// then the date read or "none".
int printReadDate(const QString &line)
{
    const auto fields = readFields(line);
    QTextStream(stdout) << QLocale::system().dateFormat(QLocale::ShortFormat) << '\n'
                        << (fields ? fields->date.toString(Qt::ISODate) : QStringLiteral("none"))
                        << '\n';
    return 0;
}

} // namespace

// Lets addColumn and QFETCH carry these types as row data.
Q_DECLARE_METATYPE(PassageFields)
Q_DECLARE_METATYPE(std::optional<PassageFields>)

class TstRecordFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passageLines_data();
    void passageLines();
    void fields_data();
    void fields();
    void fieldsIgnoreTheLocale();
    void worked_data();
    void worked();
    void oneLine_data();
    void oneLine();
    void readsWhatTheTerminalWrote_data();
    void readsWhatTheTerminalWrote();
};

void TstRecordFields::passageLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("passage");

    // Only an exactly spelled "Normal - OK" status counts as a passage, with or without bracketed
    // notes; denied, forced, unreadable, end-marker and lower-case lines do not.
    QTest::newRow("ok") << "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F2]" << true;
    QTest::newRow("ok, invalid time zone")
        << "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [invalid time zone] [F1]" << true;
    QTest::newRow("denied") << "15.03.2007 08:45:30 - UserID: 1234 / Normal - DENIED" << false;
    QTest::newRow("forced open") << "15.03.2007 08:45:30 - UserID: 1234 / Forced Open - OK" << false;
    QTest::newRow("forced close")
        << "15.03.2007 08:45:30 - UserID: 1234 / Forced Close - OK [F3]" << false;
    QTest::newRow("unreadable record")
        << "15.03.2007 08:45:30 - UserID: 1234 [F1] / Greska pri citanju podataka..." << false;
    QTest::newRow("end marker") << "15.3.2007 08:46:00: Nema vise podataka..." << false;
    QTest::newRow("other case") << "15.03.2007 08:45:30 - UserID: 1234 / normal - ok" << false;
}

void TstRecordFields::passageLines()
{
    QFETCH(QString, line);
    QFETCH(bool, passage);
    QCOMPARE(isPassageLine(line), passage);
}

void TstRecordFields::fields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<std::optional<PassageFields>>("fields");

    const QDate day(2007, 3, 15);
    const QTime at(8, 45, 30);
    auto row = [&](const char *name, const QString &line, std::optional<PassageFields> fields) {
        QTest::newRow(name) << line << fields;
    };

    // The key is 0 with no bracket and for an unknown one such as [F4]; [F1]–[F3] give 1–3.
    row("no key", "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK",
        PassageFields{day, at, 1234, 0});
    row("F1", "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F1]",
        PassageFields{day, at, 1234, 1});
    row("F2", "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F2]",
        PassageFields{day, at, 1234, 2});
    row("F3 is a departure", "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F3]",
        PassageFields{day, at, 1234, 3});
    row("invalid time zone, F1",
        "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [invalid time zone] [F1]",
        PassageFields{day, at, 1234, 1});
    row("unknown key", "15.03.2007 08:45:30 - UserID: 1234 / Normal - OK [F4]",
        PassageFields{day, at, 1234, 0});
    row("user 0", "15.03.2007 08:45:30 - UserID: 0 / Normal - OK", PassageFields{day, at, 0, 0});
    row("largest user", "15.03.2007 08:45:30 - UserID: 2147483647 / Normal - OK",
        PassageFields{day, at, 2147483647, 0});
    // Tabs, blanks and control characters around the number are tolerated.
    row("controls around the user",
        "15.03.2007 08:45:30 - UserID:\t 77 \x01/ Normal - OK", PassageFields{day, at, 77, 0});
    row("first day of 2000", "01.01.2000 00:00:00 - UserID: 5 / Normal - OK",
        PassageFields{QDate(2000, 1, 1), QTime(0, 0), 5, 0});
    row("leap day", "29.02.2008 23:59:59 - UserID: 5 / Normal - OK [F3]",
        PassageFields{QDate(2008, 2, 29), QTime(23, 59, 59), 5, 3});

    // Lines that do not convert: the transfer sets them aside.
    row("user above 32 bits signed", "15.03.2007 08:45:30 - UserID: 2147483648 / Normal - OK",
        std::nullopt);
    row("largest terminal user", "15.03.2007 08:45:30 - UserID: 4294967295 / Normal - OK",
        std::nullopt);
    row("injection in the user", "15.03.2007 08:45:30 - UserID: 1 or 1=1 / Normal - OK",
        std::nullopt);
    row("quote in the user", "15.03.2007 08:45:30 - UserID: 1' / Normal - OK", std::nullopt);
    row("empty user", "15.03.2007 08:45:30 - UserID:  / Normal - OK", std::nullopt);
    row("no user mark", "15.03.2007 08:45:30 - User: 12 / Normal - OK", std::nullopt);
    // Dates and times are checked as real values: impossible days, month 13, hour 24 and second 60
    // are rejected, not rolled over.
    row("31 February", "31.02.2007 08:45:30 - UserID: 12 / Normal - OK", std::nullopt);
    row("29 February of a common year", "29.02.2007 08:45:30 - UserID: 12 / Normal - OK",
        std::nullopt);
    row("month 13", "15.13.2007 08:45:30 - UserID: 12 / Normal - OK", std::nullopt);
    row("hour 24", "15.03.2007 24:00:00 - UserID: 12 / Normal - OK", std::nullopt);
    row("second 60", "15.03.2007 08:45:60 - UserID: 12 / Normal - OK", std::nullopt);
    // Fields must keep their widths; a wider day, second or year rejects the line.
    row("three-digit day shifts the time", "100.03.2007 08:45:30 - UserID: 12 / Normal - OK",
        std::nullopt);
    row("three-digit second", "01.07.2000 01:07:237 - UserID: 0 / Normal - OK", std::nullopt);
    row("three-digit year", "15.03.20123 08:45:30 - UserID: 12 / Normal - OK", std::nullopt);
    row("slashes in the date", "15/03/2007 08:45:30 - UserID: 12 / Normal - OK", std::nullopt);
    row("sign in the date", "+5.03.2007 08:45:30 - UserID: 12 / Normal - OK", std::nullopt);
    row("short line", "15.03.2007 UserID:", std::nullopt);
}

void TstRecordFields::fields()
{
    QFETCH(QString, line);
    QFETCH(std::optional<PassageFields>, fields);
    QCOMPARE(readFields(line), fields);
}

// A system whose short date is month first must still read 05.03 as 5 March.
// The system's locale comes from the environment at start, so a child
// process runs the reading under an American one.
void TstRecordFields::fieldsIgnoreTheLocale()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables are set, because LC_ALL overrides LANG and the inherited environment may
    // already hold one.
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {readDateArg, QStringLiteral("05.03.2007 08:45:30 - UserID: 1 / Normal - OK")});
    QVERIFY(child.waitForFinished(childBoundMs));
    QCOMPARE(child.exitCode(), 0);
    const QStringList out = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
    QVERIFY2(out.size() >= 2, qPrintable(out.join(u'|')));
    // The child's system locale really puts the month first.
    QVERIFY2(out.at(0).startsWith(u'M'), qPrintable(out.at(0)));
    QCOMPARE(out.at(1), QStringLiteral("2007-03-05"));
}

// The line the collector writes from a record reads back as that record.
void TstRecordFields::readsWhatTheTerminalWrote_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<quint32>("user");
    QTest::addColumn<int>("key");
    QTest::newRow("arrival") << QDate(2024, 3, 5) << QTime(8, 0, 0) << 17u << 0;
    QTest::newRow("F1 at midnight") << QDate(2000, 1, 1) << QTime(0, 0, 0) << 0u << 1;
    QTest::newRow("departure, largest user") << QDate(2099, 12, 31) << QTime(23, 59, 59)
                                             << 2147483647u << 3;
}

void TstRecordFields::readsWhatTheTerminalWrote()
{
    QFETCH(QDate, day);
    QFETCH(QTime, time);
    QFETCH(quint32, user);
    QFETCH(int, key);
    TPaket paket;
    // RecordData gets the row's day, time, user and key; the collector's own writer makes the
    // line, so both sides must agree on the format.
    paket.Data = RecordData({day, time, user, 1, quint8(key)});
    const QString line = PaketToText(paket);
    QVERIFY(isPassageLine(line));
    // The largest row's user, 2147483647, is the most that still fits qint32.
    QCOMPARE(readFields(line), (PassageFields{day, time, qint32(user), key}));
}

void TstRecordFields::worked_data()
{
    QTest::addColumn<QTime>("arrival");
    QTest::addColumn<QTime>("departure");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");

    const QTime eight(8, 0, 0);
    // Seconds round to the nearest minute, half rounding down: 8:29:31 gives 8:30, 8:29:30 gives
    // 8:29.
    QTest::newRow("31 seconds round up") << eight << QTime(16, 29, 31) << 8 << 30;
    QTest::newRow("30 seconds do not") << eight << QTime(16, 29, 30) << 8 << 29;
    QTest::newRow("rounding reaches the hour") << eight << QTime(16, 59, 45) << 9 << 0;
    // Order does not matter: 8:00 to 7:30 gives 30 minutes, not a wrapped 23:30.
    QTest::newRow("departure before arrival") << eight << QTime(7, 30, 0) << 0 << 30;
    QTest::newRow("same moment") << eight << eight << 0 << 0;
    QTest::newRow("whole day") << QTime(0, 0, 0) << QTime(23, 59, 59) << 24 << 0;
    // The half-second arrival leaves 30.5 seconds, below the round-up point of more than 30, so
    // the result is 0:00.
    QTest::newRow("stored fraction counts to the millisecond")
        << QTime(8, 0, 0, 500) << QTime(8, 0, 31) << 0 << 0;
}

void TstRecordFields::worked()
{
    QFETCH(QTime, arrival);
    QFETCH(QTime, departure);
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QCOMPARE(workedTime(arrival, departure), (WorkedTime{hours, minutes}));
}

void TstRecordFields::oneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two lines") << "Unsuccessful execution\r\nlock conflict"
                               << "Unsuccessful execution lock conflict";
    // The server's messages on Linux break lines with a line feed alone.
    QTest::newRow("line feeds") << "Unsuccessful execution\nlock conflict\nid 7"
                                << "Unsuccessful execution lock conflict id 7";
    // CRLF pairs and lone line feeds each become one blank; a lone carriage return stays. E.g.
    // "c\n\rd" gives "c \rd", and in "a\r\r\nb" the first return stays while the pair becomes a
    // blank.
    QTest::newRow("lone feeds join, lone returns stay") << "a\rb\nc\n\rd" << "a\rb c \rd";
    QTest::newRow("pair after lone return") << "a\r\r\nb" << "a\r b";
    QTest::newRow("empty") << "" << "";
}

void TstRecordFields::oneLine()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(OneLine(text), expected);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Child mode for fieldsIgnoreTheLocale: it prints and exits before any test runs, so the child
    // cannot start children of its own.
    if (argc == 3 && qstrcmp(argv[1], readDateArg) == 0)
        return printReadDate(QString::fromLocal8Bit(argv[2]));
    TstRecordFields test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_record_fields.moc"
