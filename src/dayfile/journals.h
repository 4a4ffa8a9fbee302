#pragma once

#include <QDate>
#include <QStringList>

class Journal;

// At start-up, before the first run: settles the collector's own journal
// (Journal::recover) and takes over every other port's journal in its
// folder that no live process holds, left by a collector whose port was
// changed or that no longer runs. Their lines join `own`, those in the day
// file already as saved, so they are saved and transferred like its own and
// none goes into the day file twice; then their files are removed.
// Entries that are no record line or end marker go to the set-aside file of
// `today`. Returns the status lines, in order: the entries set aside, the
// count of the own lines recovered, and one count per port taken over.
// Raises ZvError when the own journal is held by another process, or a
// journal cannot be read, set aside or rewritten.
QStringList recoverJournals(Journal &own, const QDate &today);
