#include "dayfile/journals.h"

#include "core/error.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "dayfile/journal.h"

#include <QDir>
#include <QFileInfo>

QStringList recoverJournals(Journal &own, const QDate &today)
{
    const QString folder = QFileInfo(own.path()).absolutePath();
    QStringList notes;
    const Journal::SetAside setAside = [&](const QString &journalName, const QStringList &entries) {
        const SaveResult kept = saveSetAsideLines(folder, today, entries);
        if (!kept.saved)
            throw ZvError(ErrorKind::File, kept.statusLine);
        notes << operatorText(Text::JournalEntriesSetAside,
                              {journalName, kept.name, QString::number(entries.size())});
    };

    own.recover(setAside);
    if (!own.lines().isEmpty())
        notes << operatorText(Text::LinesRecovered) + QString::number(own.lines().size());

    const QString ownName = QFileInfo(own.path()).fileName();
    const QStringList names = QDir(folder).entryList({QStringLiteral("zelvanor-COM*.journal")},
                                                     QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (name == ownName)
            continue;
        Journal other(QDir(folder).filePath(name));
        // A collector running on that port keeps its lines itself.
        if (!other.tryHold())
            continue;
        other.recover(setAside);
        const QStringList lines = other.lines();
        own.adopt(lines.mid(0, other.savedCount()), lines.mid(other.savedCount()));
        other.remove();
        if (!lines.isEmpty())
            notes << operatorText(Text::JournalAdopted,
                                  {other.port(), QString::number(lines.size())});
    }
    return notes;
}
