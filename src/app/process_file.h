#pragma once

#include "db/transfer.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

class Prompts;

// Transfers `lines` into the database and reports what it did in `report`:
// TransferLog on a connection, or a test's fake. True unless an error
// stopped it.
using ChunkTransfer =
    std::function<bool(const QStringList &lines, const StatusLog &log, TransferReport &report)>;

// Where a processed day file goes.
struct ProcessTarget
{
    QString databaseName;   // empty: no database set
    QString folder;         // of the day files, for the set-aside file
    QDate today;
};

// "Ucitaj log" of the day file at `path` followed by "Procesiraj log", for
// a file of any size: it is read and transferred a piece at a time, each
// piece holding at most `chunkLines` passages and a bounded number of other
// lines, and only that piece is held, never the whole file. The status lines
// and boxes are those of the two commands; the transfer's count line and
// summary come once, for the whole file. A file that a NUL ends before its
// last byte fails with the number of bytes left out, after the lines before
// it were transferred. Raises ZvError when the file cannot be read; returns
// false when the transfer failed or bytes were left out.
bool processDayFile(const QString &path, const ProcessTarget &target, const ChunkTransfer &transfer,
                    const StatusLog &log, Prompts &prompts, qsizetype chunkLines);
