#pragma once

#include <QDateTime>
#include <QString>

// One status-log line: the system's short date, a blank, the long time,
// " - " and the message. The window and the headless collector both write
// their lines with it, so they read the same.
QString statusLogLine(const QDateTime &moment, const QString &message);
