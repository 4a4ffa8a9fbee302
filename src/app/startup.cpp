/*
 * Fills the database path into the operator's open-failure text.
 */
#include "app/startup.h"

#include "core/texts.h"

QString openFailedText(const QString &path)
{
    return operatorText(Text::DatabaseOpenFailed, {path});
}
