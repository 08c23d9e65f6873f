/*
 * Builds the two widget groups of the multi-value inputs: a dialog around a check list, and a
 * read-only line with a button beside it. The dialog's buttons only accept or reject; list is
 * public, so its contents are reached directly.
 */
#include "ChoiceDialog.h"

#include "CustomEventsLineEdit.h"
#include "SortableListBoxInput.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ChoiceDialog::ChoiceDialog(const QString& label, const QString& title, const QString& okText, const QString& cancelText)
{
    list = new SortableListBoxInput(false, true, this);
    auto* form = new QFormLayout;
    form->addRow(label, list);
    auto* ok = new QPushButton(okText, this);
    auto* cancel = new QPushButton(cancelText, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setWindowTitle(title);
}

// Overwrites both pointer arguments with new widgets that owner, as their parent, deletes. owner
// must not have a layout yet, because Qt does not install a second one.
void buildMultiInputRow(QWidget* owner, CustomEventsLineEdit*& line, QPushButton*& button)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    line = new CustomEventsLineEdit(owner);
    line->setReadOnly(true);
    button = new QPushButton(QStringLiteral("..."), owner);
    button->setFixedWidth(25);
    // Stretch 1 gives the line all the width that the fixed button leaves.
    layout->addWidget(line, 1);
    layout->addWidget(button);
}
