/*
 * Keeps a list of chosen strings, shows it joined in a line edit and lets a dialog replace it. A
 * double click on the widget or its line goes through the dblClick signal, which opens the dialog
 * just as the button does. An accepted dialog ends in setValues, which announces real changes.
 */
#include "MultiInputString.h"

#include "ChoiceDialog.h"
#include "CustomEventsLineEdit.h"
#include "SortableListBoxInput.h"

#include <QPushButton>

MultiInputString::MultiInputString(const QString& editorLabel, const QString& editorTitle, QWidget* parent)
    : QWidget(parent)
    , editorLabel(editorLabel)
    , editorTitle(editorTitle)
{
    buildMultiInputRow(this, line, button);
    connect(button, &QPushButton::clicked, this, &MultiInputString::openWindow);
    connect(this, &MultiInputString::dblClick, this, &MultiInputString::openWindow);
    connect(line, &CustomEventsLineEdit::dblClick, this, &MultiInputString::dblClick);
}

void MultiInputString::mouseDoubleClickEvent(QMouseEvent* e)
{
    emit dblClick();
    QWidget::mouseDoubleClickEvent(e);
}

void MultiInputString::setValues(const QStringList& v)
{
    // The comparison respects order, so "a", "b" and "b", "a" count as different.
    const bool differs = v != values;
    values = v;
    if (!differs)
        return;
    emit valuesChanged(values);
    line->setText(values.join(QStringLiteral("; ")));
}

void MultiInputString::openWindow()
{
    ChoiceDialog dlg(editorLabel, editorTitle, tr("Ok"), tr("Cancel"));
    dlg.list->setItems(choices);
    // Checks are matched against the raw values, so they are set before titles come in.
    dlg.list->setCheckedItems(values);
    dlg.list->setTitles(titles);
    if (dlg.exec() == QDialog::Accepted)
        setValues(dlg.list->checkedItems());
}
