/*
 * Implements Prompts with Qt dialogs. The blocking prompts (box, showMessage, confirm) go through
 * ask, which builds a box with makeBox, runs exec and deletes it on return. notice is the
 * exception: it opens a box without blocking, keeps it in m_notice and reuses it while it is still
 * visible. Text input and file choice use QInputDialog and QFileDialog over the active window.
 */
#include "window/qt_prompts.h"

#include "app/error_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <memory>

namespace {

QMessageBox::Icon iconOf(Prompts::Box kind)
{
    switch (kind) {
    case Prompts::Box::Error: return QMessageBox::Critical;
    case Prompts::Box::Warning: return QMessageBox::Warning;
    case Prompts::Box::Information: return QMessageBox::Information;
    }
    // Reached only for a value outside the three listed kinds.
    return QMessageBox::NoIcon;
}

} // namespace

QMessageBox *QtPrompts::makeBox(QMessageBox::Icon icon, const QString &text,
                                QMessageBox::StandardButtons buttons, QWidget *parent) const
{
    auto *box = new QMessageBox(icon, kAppTitle, text, buttons, parent);
    if (m_ownButtonTexts) {
        // QMessageBox::button gives null for a button the box lacks, so only the buttons present
        // are renamed.
        for (const auto &[button, caption] : {std::pair{QMessageBox::Yes, "Da"},
                                              std::pair{QMessageBox::No, "Ne"},
                                              std::pair{QMessageBox::Ok, "OK"}}) {
            if (QAbstractButton *shown = box->button(button))
                shown->setText(QString::fromLatin1(caption));
        }
    }
    // A question answers No on Enter: a key pressed in passing loses
    // nothing.
    if (buttons.testFlag(QMessageBox::No))
        box->setDefaultButton(QMessageBox::No);
    return box;
}

QMessageBox::StandardButton QtPrompts::ask(QMessageBox::Icon icon, const QString &text,
                                           QMessageBox::StandardButtons buttons) const
{
    // The unique_ptr deletes the box as soon as exec returns; the parent is null when no window is
    // active.
    const std::unique_ptr<QMessageBox> box(
        makeBox(icon, text, buttons, QApplication::activeWindow()));
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

void QtPrompts::notice(Box kind, const QString &text)
{
    // A box the operator closed may not be deleted yet.
    if (m_notice && m_notice->isVisible()) {
        m_notice->setIcon(iconOf(kind));
        m_notice->setText(text);
        return;
    }
    // Over the main window, which is the one top-level window that lives
    // as long as the program; none while start-up asks its questions.
    QWidget *parent = nullptr;
    // The first visible top-level window that is not a dialog becomes the parent; with none, the
    // box has no parent.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && !qobject_cast<QDialog *>(top)) {
            parent = top;
            break;
        }
    }
    m_notice = makeBox(iconOf(kind), text, QMessageBox::Ok, parent);
    // Deleted once closed, which clears m_notice through its QPointer.
    m_notice->setAttribute(Qt::WA_DeleteOnClose);
    m_notice->open();
}

QString QtPrompts::inputBox(const QString &caption, const QString &prompt,
                            const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), caption, prompt,
                                               QLineEdit::Normal, initial, &ok);
    // Cancel returns the initial text, so a caller cannot tell a cancel from an unchanged answer.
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
    // Cancel, or an accept with nothing selected, gives nullopt; otherwise the first selected
    // path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
