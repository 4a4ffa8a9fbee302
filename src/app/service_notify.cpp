/*
 * Passes readiness and status lines to systemd through sd_notify when the program is built with
 * its library; otherwise each call does nothing.
 */
#include "app/service_notify.h"

#ifdef ZV_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace {

// A second READY=1 changes nothing.
void notify([[maybe_unused]] const char *state)
{
#ifdef ZV_HAVE_SYSTEMD
    sd_notify(0, state);
#endif
}

} // namespace

void notifyListening()
{
    notify("READY=1\nSTATUS=listening");
}

void notifyReconnecting()
{
    notify("STATUS=reconnecting");
}

void notifyWithoutDatabase()
{
    notify("READY=1\nSTATUS=no database set");
}
