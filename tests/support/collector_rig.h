#pragma once

// A collector over a scripted line, with its day files in a temporary
// folder, a fixed clock and the transfer a test hands in.

#include "app/collector.h"
#include "core/clock.h"
#include "dayfile/dayfile.h"
#include "settings/memory_registry.h"
#include "settings/settings_store.h"
#include "support/fake_prompts.h"
#include "support/log_transfer_service.h"
#include "support/fake_line.h"
#include "terminal/paket.h"
#include "terminal/record_line.h"

#include <QCoreApplication>
#include <QTest>
#include <QFile>
#include <QTemporaryDir>

namespace collectortest {

inline const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 7, 9));
inline const QString kDayFile = QStringLiteral("2024_3_5.txt");

inline const QString kConnecting = QStringLiteral("Uspostavljanje veze u toku...");
inline const QString kOpened = QStringLiteral("Veza uspesno uspostavljena!");
inline const QString kClosing =
    QStringLiteral("Prenos podataka zavrsen. Poslat signal za prekid veze...");
inline const QString kClosed = QStringLiteral("Veza uspesno prekinuta!");
inline const QString kSaved = QStringLiteral("Log zapamcen u fajl: 2024_3_5.txt");
inline const QString kCleared = QStringLiteral("Log obrisan!");
inline const QString kRunFailed = QStringLiteral("Greska: prenos podataka nije uspeo!");
inline const QString kBusy = QStringLiteral("Preuzimanje podataka je u toku, pokusajte kasnije!");

inline const QString kArrival = QStringLiteral("05.03.2024 08:00:00 - UserID: 17 / Normal - OK");
inline const QString kOtherArrival =
    QStringLiteral("05.03.2024 08:05:00 - UserID: 23 / Normal - OK [F1]");
inline const QString kDeparture =
    QStringLiteral("05.03.2024 16:29:31 - UserID: 17 / Normal - OK [F3]");

class FixedClock : public Clock
{
public:
    QDateTime now() const override { return kNow; }
};

inline QString endMarker()
{
    return shortDateLongTime(kNow) + QStringLiteral(": Nema vise podataka...");
}

// The response frame of a passage on 5 March 2024.
inline QByteArray recordFrame(quint32 user, QTime time, quint8 key = 0)
{
    return FrameBytes(kResponseStart, kRecordFollows, RecordData({kNow.date(), time, user, 1, key}));
}

inline const QByteArray kArrivalFrame = recordFrame(17, QTime(8, 0, 0));
inline const QByteArray kOtherArrivalFrame = recordFrame(23, QTime(8, 5, 0), 1);
inline const QByteArray kDepartureFrame = recordFrame(17, QTime(16, 29, 31), 3);
inline const QByteArray kNothingLeft = FrameBytes(kResponseStart, kNoRecordLeft);
// Announces a Length of 9, which no frame can have.
inline const QByteArray kBadLength = QByteArray::fromHex("080200000009013000");

// The first line of each box: a failed run's box goes on below it.
inline QStringList firstLines(const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        out << text.section(QLatin1Char('\n'), 0, 0);
    return out;
}

// Short bounds, so a silent terminal costs little.
inline const DownloadBounds kTestBounds{std::chrono::milliseconds(300),
                                        std::chrono::milliseconds(100), kLineOpenBound,
                                        std::chrono::milliseconds(300)};

// Until the collector is idle again, after a run, the runs it remembered
// and "Procesiraj log"; false when that did not come within `bound`.
inline bool untilIdle(const Collector &collector,
                      std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    return QTest::qWaitFor([&collector] { return !collector.isBusy(); }, int(bound.count()));
}

// The terminal behind `line` in every run of a collector: a request of 10
// bytes opens the run, one passage of a user of its own (unless `records`
// is off) answers it, and the next request hears that nothing is left.
struct PassagePerRun
{
    bool records = true;
    quint32 nextUser = 1;
    qint64 scripted = 0;   // the bytes written the script has used up

    // Stays where it is while `collector` runs.
    void serve(Collector &collector, FakeLine &line)
    {
        QObject::connect(&collector, &Collector::runStarted, [this, &line] {
            qint64 due = line.written().size() + 10;
            if (records) {
                line.respondAfterWrites(recordFrame(nextUser++, QTime(8, 0, 0)),
                                        int(due - scripted));
                scripted = due;
                due += 10;
            }
            line.respondAfterWrites(kNothingLeft, int(due - scripted));
            scripted = due;
        });
    }
};

// A transfer without a database: it keeps the lines of every call, writes
// one status line and gives `result`.
struct FakeTransfer
{
    static inline const QString kNote = QStringLiteral("(transfer)");

    LogTransfer function()
    {
        return [this](const QStringList &lines, const QString &, const StatusLog &log) {
            calls << lines;
            log(kNote);
            return result;
        };
    }

    QList<QStringList> calls;
    bool result = true;
};

// One collector with everything it works on.
struct Rig
{
    Rig(const QString &databasePath, LogTransfer transfer,
        const DownloadBounds &bounds = kTestBounds)
        : service(std::move(transfer))
        , collector(settings, registry, line, prompts, clock, service, bounds)
    {
        settings.write(settings::logFolder, folder.path());
        settings.write(settings::databaseName, databasePath);
        QObject::connect(&collector, &Collector::logMessage,
                         [this](const QString &text) { log << text; });
    }

    // One run, and any it remembered, to their end.
    bool collect()
    {
        collector.CollectLog();
        return untilIdle(collector);
    }

    QStringList dayFile() const { return readDayFile(folder.filePath(kDayFile)); }

    // A day file holding the arrival line, for "Ucitaj log".
    QString writeDayFile(const QString &name, const QByteArray &lineEnd)
    {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(kArrival.toLatin1() + lineEnd) < 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        return file.fileName();
    }

    QTemporaryDir folder;
    MemoryRegistry registry;
    SettingsStore settings{registry};
    FakeLine line;
    FakePrompts prompts;
    FixedClock clock;
    LogTransferService service;
    Collector collector;
    QStringList log;
};

} // namespace collectortest
