#pragma once

#include <functional>

class QObject;

// The stop signals, SIGTERM, SIGINT and SIGHUP, are taken by one thread of
// the program's own, never by a library's thread. The database engine runs
// threads of its own in the process, and a signal that interrupts one of
// them in the middle of a wait leaves it unable to detach afterwards.
//
// Call holdStopSignals() first thing in main(), before any thread starts:
// it blocks the stop signals in the calling thread, and every thread
// started later inherits that. It also ignores SIGPIPE.
void holdStopSignals();

// Turns the first stop signal into a call of `stop` from the event loop,
// which a run's wait serves too, so a stop from systemd, a session's end or
// Ctrl+C ends the run the way "Kraj rada" does and its lines are saved. A
// signal that came before this call is handled now. A second signal ends
// the program the usual way. Nothing happens on systems without these
// signals.
void stopOnSignals(QObject *owner, const std::function<void()> &stop);
