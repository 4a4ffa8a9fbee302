#pragma once

#include <chrono>
#include <functional>

class Connection;

// Runs `work` on the connection of `database` under `bound`: the watchdog
// cancels it when the bound has passed. A failure of `work`, every
// transaction of which has been rolled back by then, is thrown on as the
// operator reads it: the database did not answer in time; the data are
// locked (a row another client held for the whole lock wait); or the
// server's own error. A connection found lost is dropped, so that the next
// operation opens it again within its own bound.
void runUnderChunkBound(Connection &database, std::chrono::milliseconds bound,
                        const std::function<void()> &work);
