#include "core/clock.h"

#include <QLocale>
#include <QtTest>

// The status log, the end marker and a remote workstation all read the
// moment back in the system's formats, so it must not carry anything those
// formats cannot parse again, such as the time zone Qt's long format adds.
class TestClock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void momentReadsBackWithoutZone()
    {
        const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
        const QString text = shortDateLongTime(moment);

        QVERIFY2(!text.contains(moment.timeZoneAbbreviation()), qPrintable(text));
        const QDateTime back = QLocale::system().toDateTime(text, shortDateLongTimeFormat());
        QCOMPARE(back.time(), moment.time());
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "tst_clock.moc"
