#pragma once

#include "core/texts.h"

#include <QString>
#include <QStringList>
#include <stdexcept>

// A failure that carries its kind and the text the operator sees.
// Everything the system raises is one of these, so a handler can show
// `text()` as it stands and act on `kind()`.
class ZvError : public std::runtime_error
{
public:
    // A failure of the table, with its arguments.
    explicit ZvError(Text id, const QStringList &args = {});
    // A failure in words from elsewhere: a driver, the system, a port.
    ZvError(ErrorKind kind, const QString &text);

    ErrorKind kind() const noexcept { return m_kind; }
    const QString &text() const noexcept { return m_text; }

private:
    ErrorKind m_kind;
    QString m_text;
};

// The text of any exception, for the places that report what they caught.
QString errorText(const std::exception &e);
