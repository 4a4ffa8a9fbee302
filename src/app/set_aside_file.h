#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

// After a transfer into a database that succeeded: the passage lines among
// `lines` that it set aside go to the set-aside file of `today` in
// `folder`, where they can be corrected and loaded again. Returns the
// status line, or an empty text when none was set aside; a file that
// cannot be written is told there, since the rows are written and the
// lines are still in the day file.
QString keepSetAsideLines(const QString &folder, const QDate &today, const QStringList &lines);
