#pragma once

#include "db/fb_client.h"

#include <QString>

// The first ID of a block of `count` IDs on the counter `counter`, taken in
// a transaction of its own that commits at once, so that no transfer holds
// the counter row while it writes: collectors writing at the same moment
// share the counter, not wait on it. A counter row held by another client
// is tried again after idBackoff(), up to idReservationAttempts in all, each
// retry counted in `retries`; then it fails with a lock conflict.
qint32 reserveIds(fb::Attachment &attachment, const QString &counter, int count, int &retries);
