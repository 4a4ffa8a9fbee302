#pragma once

// The client library's object interface, for the few places that need it
// (attaching, and database events, which only this interface ends safely).
// Everything else runs on the classic handles of fb_client.h.

#include "db/fb_client.h"

#include <firebird/Interface.h>

namespace fb {

Firebird::IMaster *master();

// Frees the callbacks of event requests that were cancelled unanswered
// (fb_events.cpp). Only once the client library has ended: until then its
// threads may still call them.
void freeKeptCallbacks() noexcept;

// The status of calls through the object interface; the client's status
// object is disposed when it ends.
class CallStatus
{
public:
    CallStatus() : m_status(master()->getStatus()), m_wrapper(m_status) {}
    ~CallStatus() { m_status->dispose(); }
    CallStatus(const CallStatus &) = delete;
    CallStatus &operator=(const CallStatus &) = delete;

    Firebird::CheckStatusWrapper *get() { return &m_wrapper; }
    bool failed() const { return m_wrapper.hasData(); }
    // The failure, with the engine's text and codes.
    Error error() const;

private:
    Firebird::IStatus *m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

} // namespace fb
