#include "support/fake_prompts.h"

namespace {
[[noreturn]] void unscripted(const QString &what, const QString &text)
{
    throw FakePrompts::Unscripted(
        QStringLiteral("FakePrompts: no answer scripted for %1 \"%2\"").arg(what, text).toStdString());
}
}

QString kindName(FakePrompts::Kind kind)
{
    switch (kind) {
    case FakePrompts::Kind::Input: return QStringLiteral("input");
    case FakePrompts::Kind::Error: return QStringLiteral("error");
    case FakePrompts::Kind::Warning: return QStringLiteral("warning");
    case FakePrompts::Kind::Information: return QStringLiteral("information");
    case FakePrompts::Kind::Message: return QStringLiteral("message");
    case FakePrompts::Kind::Confirm: return QStringLiteral("confirm");
    case FakePrompts::Kind::OpenFile: return QStringLiteral("open file");
    }
    return QString();
}

QStringList FakePrompts::texts(Kind kind) const
{
    QStringList out;
    for (const Shown &s : m_shown)
        if (s.kind == kind)
            out << s.text;
    return out;
}

bool FakePrompts::allAnswersUsed() const
{
    return m_inputs.isEmpty() && m_confirms.isEmpty() && m_files.isEmpty();
}

void FakePrompts::clear()
{
    m_shown.clear();
    m_fileChoices.clear();
    m_inputs.clear();
    m_confirms.clear();
    m_files.clear();
    m_openNotice = -1;
}

QString FakePrompts::inputBox(const QString &caption, const QString &prompt,
                              const QString &initial)
{
    m_shown.append({Kind::Input, prompt, caption, initial});
    if (m_inputs.isEmpty())
        unscripted(QStringLiteral("input box"), prompt);
    return m_inputs.dequeue();
}

void FakePrompts::box(Box kind, const QString &text)
{
    const Kind k = kind == Box::Error ? Kind::Error
                 : kind == Box::Warning ? Kind::Warning
                                        : Kind::Information;
    m_shown.append({k, text, {}, {}});
    if (onBox)
        onBox(m_shown.last());
}

void FakePrompts::notice(Box kind, const QString &text)
{
    if (m_openNotice >= 0) {
        m_shown[m_openNotice].text = text;
        return;
    }
    box(kind, text);
    m_openNotice = m_shown.size() - 1;
}

void FakePrompts::showMessage(const QString &text)
{
    m_shown.append({Kind::Message, text, {}, {}});
}

bool FakePrompts::confirm(const QString &text)
{
    m_shown.append({Kind::Confirm, text, {}, {}});
    if (m_confirms.isEmpty())
        unscripted(QStringLiteral("confirmation"), text);
    return m_confirms.dequeue();
}

std::optional<QString> FakePrompts::openFile(const FileChoice &choice)
{
    m_shown.append({Kind::OpenFile, choice.title, {}, {}});
    m_fileChoices.append(choice);
    if (m_files.isEmpty())
        unscripted(QStringLiteral("file dialog"), choice.title);
    return m_files.dequeue();
}
