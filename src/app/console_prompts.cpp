#include "app/console_prompts.h"

#include "app/output_channel.h"
#include "core/error.h"

namespace {
[[noreturn]] void cannotAsk(const QString &question)
{
    throw ZvError(Text::CannotAsk, {question});
}
}

ConsolePrompts::ConsolePrompts(FILE *out, FILE *errors)
    : m_out(out), m_errors(errors), m_journal(errors == stderr && errorsGoToJournal())
{
}

QString ConsolePrompts::inputBox(const QString &caption, const QString &prompt,
                                 const QString &)
{
    cannotAsk(caption + QStringLiteral(" ") + prompt.trimmed());
}

void ConsolePrompts::box(Box kind, const QString &text)
{
    if (kind == Box::Information) {
        showMessage(text);
        return;
    }
    // The journal takes each line as an entry of its own: each carries
    // the priority.
    const Severity severity = kind == Box::Error ? Severity::Error : Severity::Warning;
    for (const QString &line : text.split(u'\n'))
        m_errors << withPriority(severity, line, m_journal) << Qt::endl;
}

void ConsolePrompts::showMessage(const QString &text)
{
    m_out << text << Qt::endl;
}

bool ConsolePrompts::confirm(const QString &text)
{
    cannotAsk(text);
}

std::optional<QString> ConsolePrompts::openFile(const FileChoice &choice)
{
    cannotAsk(choice.title);
}
