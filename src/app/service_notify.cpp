#include "app/service_notify.h"

#ifdef ZV_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace {

// READY=1 goes with every status: the listener counts as started once it
// runs its loop, whether its database is there yet or not; a second
// READY=1 changes nothing.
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
    notify("READY=1\nSTATUS=reconnecting");
}
