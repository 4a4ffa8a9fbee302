#pragma once

#include <QString>

#include <cstdio>

// Where the programs' lines go: status lines to standard output, errors and
// warnings to standard error. Under systemd the journal takes both streams
// at one priority unless a line starts with the kernel-style "<N>"; error
// and warning lines carry it then, so `journalctl -p err` finds them.

enum class Severity { Error, Warning, Info };

// `line` as it goes out: with "<3>" (error), "<4>" (warning) or "<6>"
// (info) in front when `journal` is true, unchanged otherwise.
QString withPriority(Severity severity, const QString &line, bool journal);

// True when standard error is the journal's stream: $JOURNAL_STREAM names
// its device and inode. A stream redirected elsewhere inherits the variable
// but is another file, and gets no prefixes.
bool errorsGoToJournal();

// Writes one line to standard error, with its priority when that is the
// journal.
void printError(const QString &line, Severity severity = Severity::Error);
