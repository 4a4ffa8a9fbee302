#include "db/transfer_errors.h"

#include "core/texts.h"
#include "db/connection.h"
#include "db/db_watchdog.h"
#include "db/fb_client.h"

namespace {

// An update conflict whose other transaction is still active: the row was
// held for the whole lock wait.
bool heldByOther(fb::Attachment &attachment, const fb::Error &e)
{
    if (e.cause() != fb::Cause::UpdateConflict || e.otherTransaction() == 0
        || !attachment.isOpen())
        return false;
    try {
        fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(
            attachment.handle(), kLockWait, std::chrono::milliseconds::zero());
        return fb::transactionActive(attachment, e.otherTransaction());
    } catch (const fb::Error &) {
        return false;
    }
}

} // namespace

void runUnderChunkBound(Connection &database, std::chrono::milliseconds bound,
                        const std::function<void()> &work)
{
    fb::Attachment &attachment = database.attachment();
    fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(attachment.handle(), bound);
    try {
        work();
    } catch (const fb::Error &e) {
        const bool timedOut = watch.stop();
        const bool held = !timedOut
                          && (e.cause() == fb::Cause::LockConflict || heldByOther(attachment, e));
        database.dropIfLost(watch, &e);
        if (timedOut)
            throw fb::Error(operatorText(Text::DatabaseNotResponding), fb::Cause::Cancelled);
        if (held)
            throw fb::Error(operatorText(Text::DataLocked) + QLatin1Char(' ') + e.text(),
                            fb::Cause::LockConflict);
        throw;
    }
}
