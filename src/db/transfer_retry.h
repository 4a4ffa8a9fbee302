#pragma once

#include "db/fb_client.h"

#include <chrono>

// A short transaction that finds the counter row taken tries again after a
// pause that doubles each time, from the first to the last, plus up to as
// much again at random so that collectors that met once do not meet again.
inline constexpr int idReservationAttempts = 10;
inline constexpr std::chrono::milliseconds firstIdBackoff{5};
inline constexpr std::chrono::milliseconds lastIdBackoff{320};

// The pause before attempt `attempt` + 1 at the counter.
std::chrono::milliseconds idBackoff(int attempt);

// Whether a chunk that failed with `e` met another writer's change of the
// same row or its insert of the same ID, and may start over with new IDs
// (transferAttempts in all).
bool chunkRaced(const fb::Error &e);
