#include "db/id_reservation.h"

#include "core/texts.h"
#include "db/transfer_retry.h"
#include "db/transfer_sql.h"

#include <thread>

qint32 reserveIds(fb::Attachment &attachment, const QString &counter, int count, int &retries)
{
    for (int attempt = 1;; ++attempt) {
        try {
            fb::Transaction transaction(attachment);
            fb::Statement reserve(transaction, reserveIdsSql());
            reserve.bind(0, counter);
            reserve.bind(1, count);
            reserve.execute(transaction);
            if (!reserve.next() || reserve.value(0).isNull())
                throw ZvError(Text::IdsNotReserved);
            const qint32 last = reserve.value(0).toInt();
            transaction.commit();
            return last - count + 1;
        } catch (const fb::Error &e) {
            if (!fb::isRace(e.cause()))
                throw;
            // Held all along: by another program that does not commit.
            if (attempt == idReservationAttempts)
                throw fb::Error(e.text(), fb::Cause::LockConflict);
            ++retries;
            std::this_thread::sleep_for(idBackoff(attempt));
        }
    }
}
