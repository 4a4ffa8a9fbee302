#pragma once

#include <functional>

class QObject;

// Turns SIGTERM, SIGINT and SIGHUP into a call of `stop` from the event loop, which
// a run's wait serves too, so a stop from systemd, a session's end or
// Ctrl+C ends the run the way "Kraj rada" does and its lines are saved. A
// second signal ends the program the usual way. Call it after the database
// is open: the Firebird client installs handlers of its own when it loads.
// Nothing happens on systems without these signals.
void stopOnSignals(QObject *owner, const std::function<void()> &stop);
