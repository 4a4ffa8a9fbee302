#include "app/process_file.h"

#include "app/set_aside_file.h"
#include "core/intake_line.h"
#include "core/prompts.h"
#include "core/texts.h"
#include "dayfile/day_reader.h"
#include "dayfile/dayfile.h"
#include "db/record_fields.h"

namespace {

// The most lines a piece takes for each passage it may hold.
constexpr qsizetype kLinesPerPassage = 64;

TransferReport &operator+=(TransferReport &sum, const TransferReport &part)
{
    sum.added += part.added;
    sum.alreadyStored += part.alreadyStored;
    sum.retries += part.retries;
    sum.arrived += part.arrived;
    sum.departed += part.departed;
    sum.closed += part.closed;
    sum.setAside += part.setAside;
    return sum;
}

bool isCountLine(const QString &line)
{
    const QString tail = operatorText(Text::Transferred);
    if (!line.endsWith(tail) || line.size() == tail.size())
        return false;
    for (const QChar c : line.left(line.size() - tail.size()))
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

bool processDayFile(const QString &path, const ProcessTarget &target, const ChunkTransfer &transfer,
                    const StatusLog &log, Prompts &prompts, qsizetype chunkLines)
{
    DayFileReader reader(path);
    log(loadedStatusLine(path));

    bool ok = true;
    qsizetype lineCount = 0;
    bool endsWithMarker = false;
    TransferReport total;
    do {
        // A piece holds as many passages as the transfer commits together;
        // the lines it passes over come along, up to a bound, so that a file
        // of few passages does not cost a transaction per handful of them.
        QStringList lines;
        qsizetype passages = 0;
        while (!reader.atEnd() && passages < chunkLines
               && lines.size() < chunkLines * kLinesPerPassage) {
            const QStringList read = reader.next(chunkLines - passages);
            for (const QString &line : read)
                passages += isPassageLine(line) ? 1 : 0;
            lines += read;
        }
        if (!lines.isEmpty()) {
            lineCount += lines.size();
            endsWithMarker = isEndMarker(lines.last());
        }
        // The count line and the summary of each piece give way to those
        // of the whole file; whatever else the transfer says goes out as
        // it comes.
        TransferReport report;
        QStringList notes;
        ok = transfer(lines, [&notes](const QString &text) { notes << text; }, report);
        const QString summary = summaryLine(report);
        for (const QString &text : std::as_const(notes))
            if (!ok || (!isCountLine(text) && text != summary))
                log(text);
        if (!ok)
            break;
        total += report;
        if (!target.databaseName.isEmpty()) {
            if (const QString kept = keepSetAsideLines(target.folder, target.today, lines);
                !kept.isEmpty())
                log(kept);
        }
        // Without a database every piece would say so again.
    } while (!reader.atEnd() && !target.databaseName.isEmpty());

    if (ok && !target.databaseName.isEmpty()) {
        log(QString::number(transferCount(lineCount, endsWithMarker)) + operatorText(Text::Transferred));
        log(summaryLine(total));
    }
    if (ok && target.databaseName.isEmpty()) {
        // The rest of the file is read all the same, for a NUL in it.
        while (!reader.atEnd())
            reader.next(chunkLines);
    }
    if (reader.atEnd() && reader.ignoredBytes() > 0) {
        log(ignoredBytesLine(reader.ignoredBytes()));
        ok = false;
    }

    if (ok) {
        log(operatorText(Text::LoadedLogTransferred));
        prompts.box(Prompts::Box::Information, operatorText(Text::LoadedLogTransferred));
    } else {
        prompts.box(Prompts::Box::Error, operatorText(Text::LoadedLogNotTransferred));
    }
    log(operatorText(Text::LoadedLogCleared));
    return ok;
}
