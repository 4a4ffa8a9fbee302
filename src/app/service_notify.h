#pragma once

// Tells a service manager how the listening collector is doing: ready once
// its events are registered, and "listening" or "reconnecting" as its
// status line (`systemctl status`).
// Does nothing where there is no manager to tell: without systemd's
// library, or when the program was not started as a notify service.

// The listener's events are registered: it hears fetch requests.
void notifyListening();
// The database is away; the listener opens it again as soon as it can.
// Not ready yet when it has never listened.
void notifyReconnecting();
// No database is set: the listener collects on its timer only, ready at once.
void notifyWithoutDatabase();
