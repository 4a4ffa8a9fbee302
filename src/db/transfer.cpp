#include "db/transfer.h"

#include "core/intake_line.h"

#include "db/connection.h"
#include "db/fb_client.h"
#include "db/id_reservation.h"
#include "db/log_indexes.h"
#include "db/record_fields.h"
#include "db/transfer_errors.h"
#include "db/transfer_retry.h"
#include "db/transfer_sql.h"

#include <QVariant>
#include <vector>

namespace {

// Passages committed together. A transaction that grows without end slows
// every statement in it and can never fit a bound; a chunk of this size
// takes well under a second on a server at the other end of a LAN.
constexpr int blocksPerChunk = 16;
constexpr int linesPerChunk = linesPerBlock * blocksPerChunk;
static_assert(linesPerChunk == transferChunkLines);

struct Tally
{
    int arrived = 0;
    int departed = 0;
    int closed = 0;
    int alreadyStored = 0;
    int retries = 0;
};

// Writes one chunk of passages in a transaction of its own.
void writeChunk(fb::Attachment &attachment, const LogIndexes &indexes,
                const PassageFields *passages, std::size_t count, std::chrono::seconds lockWait,
                Tally &tally)
{
    const qint32 firstId = reserveIds(attachment, logIdCounter, int(count), tally.retries);
    fb::Transaction transaction(
        attachment, {fb::TransactionOptions::Isolation::ReadCommitted, false, lockWait});
    fb::Statement passBlock(transaction, passBlockSql(indexes));

    Tally chunk;
    qint32 nextFree = firstId;
    for (std::size_t first = 0; first < count; first += linesPerBlock) {
        const std::size_t lines = std::min<std::size_t>(linesPerBlock, count - first);
        int param = 0;
        passBlock.bind(param++, nextFree);
        for (std::size_t i = 0; i < linesPerBlock; ++i) {
            const PassageFields *p = i < lines ? &passages[first + i] : nullptr;
            passBlock.bind(param++, p ? QVariant(p->user) : QVariant());
            passBlock.bind(param++, p ? QVariant(p->key) : QVariant());
            passBlock.bind(param++, p ? QVariant(p->date) : QVariant());
            passBlock.bind(param++, p ? QVariant(p->time) : QVariant());
        }
        passBlock.execute(transaction);

        while (passBlock.next()) {
            switch (Outcome(passBlock.value(1).toInt())) {
            case Outcome::AlreadyStored:
                ++chunk.alreadyStored;
                break;
            case Outcome::Arrived:
                ++chunk.arrived;
                ++nextFree;
                break;
            case Outcome::Departed:
                ++chunk.departed;
                ++nextFree;
                break;
            case Outcome::Closed:
                ++chunk.closed;
                break;
            }
        }
    }
    transaction.commit();
    tally.arrived += chunk.arrived;
    tally.departed += chunk.departed;
    tally.closed += chunk.closed;
    tally.alreadyStored += chunk.alreadyStored;
}

// Writes every passage, chunk by chunk, each chunk under `bounds.chunk`. A
// chunk that met another writer's row (its ID, or a row changed under it)
// starts over with new IDs; the chunks before it stay committed.
Tally writePassages(Connection &database, const QString &databaseName,
                    const std::vector<PassageFields> &passages, const TransferBounds &bounds,
                    const StatusLog &log)
{
    fb::Attachment &attachment = database.attachment();
    Tally tally;
    LogIndexes indexes;
    runUnderChunkBound(database, bounds.chunk, [&] { indexes = findLogIndexes(attachment); });
    warnOnceWithoutIndexes(databaseName, indexes, log);

    for (std::size_t first = 0; first < passages.size(); first += linesPerChunk) {
        const std::size_t count = std::min<std::size_t>(linesPerChunk, passages.size() - first);
        for (int attempt = 1;; ++attempt) {
            try {
                runUnderChunkBound(database, bounds.chunk, [&] {
                    writeChunk(attachment, indexes, passages.data() + first, count,
                               bounds.lockWait, tally);
                });
                break;
            } catch (const fb::Error &e) {
                if (!chunkRaced(e) || attempt == transferAttempts)
                    throw;
                ++tally.retries;
            }
        }
    }
    return tally;
}

} // namespace

QString summaryLine(const TransferReport &report)
{
    return operatorText(Text::TransferSummary).arg(report.arrived)
        .arg(report.departed)
        .arg(report.closed)
        .arg(report.alreadyStored)
        .arg(report.setAside);
}

QStringList setAsideLines(const QStringList &paneLines)
{
    QStringList lines;
    for (const QString &line : paneLines) {
        if (isPassageLine(line) && !readFields(line))
            lines << line;
    }
    return lines;
}

QString OneLine(const QString &text)
{
    return QString(text)
        .replace(QStringLiteral("\r\n"), QStringLiteral(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

bool TransferLog(const QStringList &paneLines, const QString &databaseName, Connection &database,
                 const StatusLog &log, const TransferBounds &bounds, TransferReport *report)
{
    if (databaseName.isEmpty()) {
        log(operatorText(Text::NoDatabaseSet));
        return true;
    }
    std::vector<PassageFields> passages;
    int setAside = 0;
    for (const QString &line : paneLines) {
        if (!isPassageLine(line))
            continue;
        if (const auto fields = readFields(line)) {
            passages.push_back(*fields);
        } else {
            log(operatorText(Text::LineSetAside) + line);
            ++setAside;
        }
    }
    try {
        Tally tally;
        if (!passages.empty()) {
            if (database.reopenIfLost())
                log(operatorText(Text::Reconnected));
            tally = writePassages(database, databaseName, passages, bounds, log);
        }
        const TransferReport done{tally.arrived + tally.departed + tally.closed,
                                  tally.alreadyStored,
                                  tally.retries,
                                  tally.arrived,
                                  tally.departed,
                                  tally.closed,
                                  setAside};
        if (report)
            *report = done;
        log(QString::number(transferCount(paneLines)) + operatorText(Text::Transferred));
        log(summaryLine(done));
        return true;
    } catch (const std::exception &e) {
        log(operatorText(Text::TransferFailed) + OneLine(errorText(e)));
        return false;
    }
}
