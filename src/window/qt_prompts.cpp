#include "window/qt_prompts.h"

#include "app/error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon iconOf(Prompts::Box kind)
{
    switch (kind) {
    case Prompts::Box::Error: return QMessageBox::Critical;
    case Prompts::Box::Warning: return QMessageBox::Warning;
    case Prompts::Box::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

} // namespace

QMessageBox::StandardButton QtPrompts::ask(QMessageBox::Icon icon, const QString &text,
                                           QMessageBox::StandardButtons buttons) const
{
    QMessageBox box(icon, kAppTitle, text, buttons, QApplication::activeWindow());
    if (m_ownButtonTexts) {
        for (const auto &[button, caption] : {std::pair{QMessageBox::Yes, "Da"},
                                              std::pair{QMessageBox::No, "Ne"},
                                              std::pair{QMessageBox::Ok, "OK"}}) {
            if (QAbstractButton *shown = box.button(button))
                shown->setText(QString::fromLatin1(caption));
        }
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString QtPrompts::inputBox(const QString &caption, const QString &prompt,
                            const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, initial, &ok);
    return ok ? text : initial;
}

void QtPrompts::box(Box kind, const QString &text)
{
    ask(iconOf(kind), text, QMessageBox::Ok);
}

void QtPrompts::showMessage(const QString &text)
{
    ask(QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool QtPrompts::confirm(const QString &text)
{
    return ask(QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

std::optional<QString> QtPrompts::openFile(const FileChoice &choice)
{
    QFileDialog dialog(QApplication::activeWindow(), choice.title, choice.folder);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name that names no file is taken as it stands; the caller
    // reports what it cannot open.
    dialog.setFileMode(choice.pickFolder ? QFileDialog::Directory : QFileDialog::AnyFile);
    dialog.setNameFilters(choice.filters);
    dialog.setDefaultSuffix(choice.defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
