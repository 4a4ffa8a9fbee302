#pragma once

#include <QtGlobal>

#include <chrono>

class QFileDevice;

// Pushes what was written to `file` down to the disk, so a power cut after
// the call cannot take it back. Data only: the size is part of it, the
// access times are not. False when the system refused.
bool syncToDisk(QFileDevice &file);

// Cuts an open file back to `size` bytes and syncs it; false on failure.
bool truncateDurably(QFileDevice &file, qint64 size);

// Takes an exclusive lock on an open file, shared by every process that
// asks for it, waiting at most `bound` for another holder. The lock ends
// when the file is closed, and with the process that holds it, however
// that ends: a crash leaves nothing behind that blocks the next one.
bool lockExclusively(QFileDevice &file, std::chrono::milliseconds bound);
