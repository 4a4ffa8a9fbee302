#pragma once

#include "core/prompts.h"

#include <QTextStream>

// Prompts for the headless collector, which runs with nobody at the screen
// (cron, systemd, an integrator's script). Error and warning boxes go to
// the error stream, with their journal priority under systemd; information
// and plain messages go to the output stream with the status lines. A question cannot be answered, so it
// raises ZvError naming what was asked instead of waiting for ever.
class ConsolePrompts final : public Prompts
{
public:
    ConsolePrompts(FILE *out = stdout, FILE *errors = stderr);

    QString inputBox(const QString &caption, const QString &prompt,
                     const QString &initial) override;
    void box(Box kind, const QString &text) override;
    // Printed as a box is: nothing here waits for anyone.
    void notice(Box kind, const QString &text) override { box(kind, text); }
    void showMessage(const QString &text) override;
    bool confirm(const QString &text) override;
    std::optional<QString> openFile(const FileChoice &choice) override;

private:
    QTextStream m_out;
    QTextStream m_errors;
    bool m_journal;
};
