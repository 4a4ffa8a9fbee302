#include "app/console_prompts.h"

#include "core/error.h"

namespace {
[[noreturn]] void cannotAsk(const QString &question)
{
    throw ZvError(Text::CannotAsk, {question});
}
}

ConsolePrompts::ConsolePrompts(FILE *errors)
    : m_errors(errors)
{
}

QString ConsolePrompts::inputBox(const QString &caption, const QString &prompt,
                                 const QString &)
{
    cannotAsk(caption + QStringLiteral(" ") + prompt.trimmed());
}

void ConsolePrompts::box(Box, const QString &text)
{
    showMessage(text);
}

void ConsolePrompts::showMessage(const QString &text)
{
    m_errors << text << Qt::endl;
}

bool ConsolePrompts::confirm(const QString &text)
{
    cannotAsk(text);
}

std::optional<QString> ConsolePrompts::openFile(const FileChoice &choice)
{
    cannotAsk(choice.title);
}
