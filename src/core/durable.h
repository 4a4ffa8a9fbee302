#pragma once

#include <QtGlobal>

class QFileDevice;

// Pushes what was written to `file` down to the disk, so a power cut after
// the call cannot take it back. Data only: the size is part of it, the
// access times are not. False when the system refused.
bool syncToDisk(QFileDevice &file);

// Cuts an open file back to `size` bytes and syncs it; false on failure.
bool truncateDurably(QFileDevice &file, qint64 size);
