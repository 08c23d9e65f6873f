#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

// The message boxes, questions and file choices of the tree views and
// dialogs. A handler installed by a test answers instead of the user.
namespace UserPrompts {

struct Box
{
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

struct FileChoice
{
    QWidget* parent = nullptr;
    bool save = false;
    QString title;
    QString folder;
    QString filter;
};

struct FolderChoice
{
    QWidget* parent = nullptr;
    QString title;
    QString folder;
};

// A choice of one text from a list (QInputDialog::getItem).
struct ItemChoice
{
    QWidget* parent = nullptr;
    QString title;
    QString label;
    QStringList items;
    int current = 0;
    bool editable = false;
};

using BoxHandler = std::function<QMessageBox::StandardButton(const Box&)>;
using FileHandler = std::function<QString(const FileChoice&)>;
using FolderHandler = std::function<QString(const FolderChoice&)>;
// The chosen text; accepted is set false for a cancel.
using ItemHandler = std::function<QString(const ItemChoice&, bool* accepted)>;
// Gets the dialog ready to run; returns its result code.
using DialogHandler = std::function<int(QDialog&)>;

// Installs (or, with an empty function, removes) the handlers.
void setBoxHandler(BoxHandler handler);
void setFileHandler(FileHandler handler);
void setFolderHandler(FolderHandler handler);
void setDialogHandler(DialogHandler handler);
void setItemHandler(ItemHandler handler);

// The button pressed; without a handler a modal message box is shown.
QMessageBox::StandardButton show(const Box& box);
// The chosen path, empty when none; without a handler a file dialog is shown.
QString fileName(const FileChoice& choice);
// The chosen folder, empty when none; without a handler a file dialog in
// folder mode is shown.
QString folderName(const FolderChoice& choice);
// The chosen text; accepted, when given, says whether the choice was made
// (a cancel gives false and an empty text). Without a handler an item
// input dialog is shown.
QString itemName(const ItemChoice& choice, bool* accepted = nullptr);
// Runs a dialog modally (exec) unless a handler answers for it.
int exec(QDialog& dialog);

// Short forms.
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
// Yes or No, No the default unless said otherwise; true for Yes.
bool askYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              QMessageBox::StandardButton defaultButton = QMessageBox::No);

} // namespace UserPrompts
