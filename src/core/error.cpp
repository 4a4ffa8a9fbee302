/*
 * Builds ZvError from a table text or from given words, and reads an operator text out of any
 * exception.
 */
#include "core/error.h"

ZvError::ZvError(Text id, const QStringList &args)
    : ZvError(errorKindOf(id).value_or(ErrorKind::Settings), operatorText(id, args))
{
    // Release builds fall back to Settings for a row without a kind.
    Q_ASSERT(errorKindOf(id));
}

ZvError::ZvError(ErrorKind kind, const QString &text)
    : std::runtime_error(text.toStdString()), m_kind(kind), m_text(text)
{
}

QString errorText(const std::exception &e)
{
    if (const auto *zv = dynamic_cast<const ZvError *>(&e))
        return zv->text();
    return QString::fromLocal8Bit(e.what());
}
