#pragma once

#include <QString>
#include <stdexcept>

// A failure that carries the text the operator sees. Everything the system
// raises is one of these, so a handler can show `text()` as it stands.
class ZvError : public std::runtime_error
{
public:
    explicit ZvError(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text) {}

    const QString &text() const noexcept { return m_text; }

private:
    QString m_text;
};

// The text of any exception, for the places that report what they caught.
QString errorText(const std::exception &e);
