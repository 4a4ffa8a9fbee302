#include "db/transfer_retry.h"

#include <QRandomGenerator>
#include <algorithm>

std::chrono::milliseconds idBackoff(int attempt)
{
    const auto pause = std::min(firstIdBackoff * (1 << std::min(attempt, 16)), lastIdBackoff);
    return pause + std::chrono::milliseconds(
                       QRandomGenerator::global()->bounded(qint64(pause.count()) + 1));
}

bool chunkRaced(const fb::Error &e)
{
    return e.cause() == fb::Cause::UpdateConflict || e.cause() == fb::Cause::DuplicateKey;
}
