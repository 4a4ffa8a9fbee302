#pragma once

#include "core/prompts.h"

#include <QMessageBox>
#include <QPointer>

// The operator's dialogs as Qt shows them: every box is captioned with the
// program's title and is modal over the window that is active at the time
// (none yet while start-up asks its questions).
class QtPrompts final : public Prompts
{
public:
    // `ownButtonTexts`: the boxes' buttons read "Da", "Ne" and "OK", for a
    // language Qt has no translation of its own for.
    explicit QtPrompts(bool ownButtonTexts = false) : m_ownButtonTexts(ownButtonTexts) {}

    QString inputBox(const QString &caption, const QString &prompt,
                     const QString &initial) override;
    void box(Box kind, const QString &text) override;
    // Shown with open(): the event loop goes on serving everything else.
    void notice(Box kind, const QString &text) override;
    void showMessage(const QString &text) override;
    bool confirm(const QString &text) override;
    std::optional<QString> openFile(const FileChoice &choice) override;

private:
    // A box captioned with the title, its buttons named as the program wants.
    QMessageBox *makeBox(QMessageBox::Icon icon, const QString &text,
                         QMessageBox::StandardButtons buttons, QWidget *parent) const;
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons) const;

    bool m_ownButtonTexts;
    QPointer<QMessageBox> m_notice;   // while a notice is up
};
