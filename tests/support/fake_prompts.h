#pragma once

#include "core/prompts.h"

#include <QList>
#include <QQueue>
#include <functional>
#include <stdexcept>

// Prompts answered from a script. Every box and question is recorded in
// order; a question that nothing was scripted for throws, so a test that
// did not expect it fails at the spot instead of hanging or guessing.
class FakePrompts : public Prompts
{
public:
    enum class Kind { Input, Error, Warning, Information, Message, Confirm, OpenFile };

    struct Shown
    {
        Kind kind;
        QString text;      // the prompt of an input box, the title of a file dialog
        QString caption;   // input boxes only
        QString initial;   // input boxes only

        bool operator==(const Shown &other) const = default;
    };

    // Thrown for an unscripted question.
    class Unscripted : public std::logic_error
    {
    public:
        using std::logic_error::logic_error;
    };

    // Answers, used first in first out.
    void answerInput(const QString &text) { m_inputs.enqueue(text); }
    void answerConfirm(bool yes) { m_confirms.enqueue(yes); }
    void answerOpenFile(std::optional<QString> path) { m_files.enqueue(std::move(path)); }

    // Called as each box comes up, while the code under test waits on it.
    std::function<void(const Shown &)> onBox;

    const QList<Shown> &shown() const { return m_shown; }
    // Every file dialog's full set-up, in order.
    const QList<FileChoice> &fileChoices() const { return m_fileChoices; }
    // The texts of the boxes and messages of one kind, in order.
    QStringList texts(Kind kind) const;
    bool allAnswersUsed() const;
    void clear();

    QString inputBox(const QString &caption, const QString &prompt,
                     const QString &initial) override;
    void box(Box kind, const QString &text) override;
    // Recorded as a box of its kind, which stays open until closeNotice();
    // a notice while one is open replaces that one's text.
    void notice(Box kind, const QString &text) override;
    bool noticeOpen() const { return m_openNotice >= 0; }
    void closeNotice() { m_openNotice = -1; }
    void showMessage(const QString &text) override;
    bool confirm(const QString &text) override;
    std::optional<QString> openFile(const FileChoice &choice) override;

private:
    QList<Shown> m_shown;
    QList<FileChoice> m_fileChoices;
    QQueue<QString> m_inputs;
    QQueue<bool> m_confirms;
    QQueue<std::optional<QString>> m_files;
    // The open notice's place in m_shown.
    qsizetype m_openNotice = -1;
};

// A readable name for QCOMPARE failures and messages.
QString kindName(FakePrompts::Kind kind);
