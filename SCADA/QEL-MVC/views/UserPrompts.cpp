/*
 * Routes every prompt through a replaceable handler. Each kind of prompt has one handler for the
 * whole program, empty at first; if one is set it answers, otherwise the matching Qt dialog runs
 * modally. The short forms build a Box and go through show, so a single box handler catches them
 * as well. The handlers are kept without locking, so calls belong on the GUI thread, as the
 * dialogs do.
 */
#include "views/UserPrompts.h"

#include <QFileDialog>
#include <QInputDialog>

#include <utility>

namespace UserPrompts {

namespace {

// A function-local static is built on first use, so a handler can be installed even during static
// initialisation. The reference lets the setter replace what show reads.
BoxHandler& boxHandler()
{
    static BoxHandler handler;
    return handler;
}

FileHandler& fileHandler()
{
    static FileHandler handler;
    return handler;
}

FolderHandler& folderHandler()
{
    static FolderHandler handler;
    return handler;
}

DialogHandler& dialogHandler()
{
    static DialogHandler handler;
    return handler;
}

ItemHandler& itemHandler()
{
    static ItemHandler handler;
    return handler;
}

} // namespace

void setBoxHandler(BoxHandler handler)
{
    boxHandler() = std::move(handler);
}

void setFileHandler(FileHandler handler)
{
    fileHandler() = std::move(handler);
}

void setFolderHandler(FolderHandler handler)
{
    folderHandler() = std::move(handler);
}

void setDialogHandler(DialogHandler handler)
{
    dialogHandler() = std::move(handler);
}

void setItemHandler(ItemHandler handler)
{
    itemHandler() = std::move(handler);
}

QMessageBox::StandardButton show(const Box& box)
{
    // The handler's answer is returned as it is, without a check that it is among box.buttons.
    if (boxHandler())
        return boxHandler()(box);
    QMessageBox message(box.icon, box.title, box.text, box.buttons, box.parent);
    // With NoButton the choice of default is left to QMessageBox.
    if (box.defaultButton != QMessageBox::NoButton)
        message.setDefaultButton(box.defaultButton);
    return static_cast<QMessageBox::StandardButton>(message.exec());
}

QString fileName(const FileChoice& choice)
{
    if (fileHandler())
        return fileHandler()(choice);
    return choice.save ? QFileDialog::getSaveFileName(choice.parent, choice.title, choice.folder, choice.filter)
                       : QFileDialog::getOpenFileName(choice.parent, choice.title, choice.folder, choice.filter);
}

QString folderName(const FolderChoice& choice)
{
    if (folderHandler())
        return folderHandler()(choice);
    QFileDialog dialog(choice.parent, choice.title, choice.folder);
    dialog.setFileMode(QFileDialog::Directory);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string if the dialog reports no selection.
    return dialog.selectedFiles().value(0);
}

QString itemName(const ItemChoice& choice, bool* accepted)
{
    // Starts as a cancel, so a handler that never sets ok counts as cancelled.
    bool ok = false;
    QString text;
    if (itemHandler())
        text = itemHandler()(choice, &ok);
    else
        text = QInputDialog::getItem(choice.parent, choice.title, choice.label, choice.items, choice.current,
                                     choice.editable, &ok);
    // getItem can return the initial entry on a cancel; clearing makes both paths give an empty
    // text.
    if (!ok)
        text.clear();
    if (accepted)
        *accepted = ok;
    return text;
}

int exec(QDialog& dialog)
{
    if (dialogHandler())
        return dialogHandler()(dialog);
    return dialog.exec();
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    // The members left out keep the defaults of Box: a lone OK button.
    show(Box{parent, QMessageBox::Warning, title, text});
}

void critical(QWidget* parent, const QString& title, const QString& text)
{
    show(Box{parent, QMessageBox::Critical, title, text});
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    show(Box{parent, QMessageBox::Information, title, text});
}

bool askYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              QMessageBox::StandardButton defaultButton)
{
    // Any result other than Yes counts as a refusal, including a box closed without a choice.
    return show(Box{parent, icon, title, text, QMessageBox::Yes | QMessageBox::No, defaultButton}) == QMessageBox::Yes;
}

} // namespace UserPrompts
