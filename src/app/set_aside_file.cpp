/*
 * Writes the passage lines that a transfer set aside to the day's set-aside file. Any failure to
 * save becomes a status line, so nothing is thrown to the caller.
 */
#include "app/set_aside_file.h"

#include "core/error.h"
#include "core/texts.h"
#include "dayfile/dayfile.h"
#include "db/transfer.h"

QString keepSetAsideLines(const QString &folder, const QDate &today, const QStringList &lines)
{
    const QStringList setAside = setAsideLines(lines);
    if (setAside.isEmpty())
        return {};
    try {
        return saveSetAsideLines(folder, today, setAside).statusLine;
    } catch (const std::exception &e) {
        return operatorText(Text::SetAsideNotSaved) + setAsideFileName(today) + QStringLiteral(" (")
               + errorText(e) + u')';
    }
}
