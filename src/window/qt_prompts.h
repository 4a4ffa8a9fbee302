#pragma once

#include "core/prompts.h"

#include <QMessageBox>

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
    void showMessage(const QString &text) override;
    bool confirm(const QString &text) override;
    std::optional<QString> openFile(const FileChoice &choice) override;

private:
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString &text,
                                    QMessageBox::StandardButtons buttons) const;

    bool m_ownButtonTexts;
};
