#include "db/connect.h"

#include "db/db_watchdog.h"

#include <QRegularExpression>

fb::Attachment attachWithinBound(const fb::Login &login)
{
    fb::Attachment attachment(login, kConnectBound);
    QString version;
    {
        fb::Watchdog::Watch watch =
            fb::Watchdog::instance().watch(attachment.handle(), kPingBound,
                                           std::chrono::milliseconds::zero());
        version = attachment.serverVersion();
    }
    if (const auto refusal = engineRefusal(version))
        throw ZvError(ErrorKind::Database, *refusal);
    return attachment;
}

bool stillConnected(fb::Attachment &attachment, QString *reason)
{
    // A server that does not answer is cut off as soon as the bound passes.
    fb::Watchdog::Watch watch = fb::Watchdog::instance().watch(
        attachment.handle(), kPingBound, std::chrono::milliseconds::zero());
    QString why;
    const bool answered = attachment.ping(&why);
    const bool timedOut = watch.stop();
    if (timedOut)
        why = operatorText(Text::DatabaseNotResponding);
    if (reason)
        *reason = why;
    return !timedOut && answered;
}

std::optional<QString> engineRefusal(const QString &serverVersion)
{
    static const QRegularExpression version(QStringLiteral("V(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = version.match(serverVersion);
    if (match.hasMatch() && match.captured(1).toInt() >= kMinimumEngineMajor)
        return std::nullopt;
    const QString found = match.hasMatch() ? match.captured(1) + u'.' + match.captured(2)
                                           : operatorText(Text::UnknownEngineVersion);
    return operatorText(Text::EngineTooOld, {found, minimumEngineText});
}
