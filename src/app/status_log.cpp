/*
 * Joins the short date and long time, then " - " and the message.
 */
#include "app/status_log.h"

#include "core/clock.h"

QString statusLogLine(const QDateTime &moment, const QString &message)
{
    return shortDateLongTime(moment) + QStringLiteral(" - ") + message;
}
