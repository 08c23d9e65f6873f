#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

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

using BoxHandler = std::function<QMessageBox::StandardButton(const Box&)>;
using FileHandler = std::function<QString(const FileChoice&)>;

// Installs (or, with an empty function, removes) the handlers.
void setBoxHandler(BoxHandler handler);
void setFileHandler(FileHandler handler);

// The button pressed; without a handler a modal message box is shown.
QMessageBox::StandardButton show(const Box& box);
// The chosen path, empty when none; without a handler a file dialog is shown.
QString fileName(const FileChoice& choice);

// Short forms.
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
// Yes or No, No the default unless said otherwise; true for Yes.
bool askYesNo(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
              QMessageBox::StandardButton defaultButton = QMessageBox::No);

} // namespace UserPrompts
