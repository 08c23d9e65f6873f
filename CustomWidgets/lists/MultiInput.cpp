/*
 * Keeps a set of numbered choices as one QVariant and shows their names in a line edit. The button
 * or a double click opens a dialog seeded from the current value, and accepting it feeds the
 * result back through setValues. The choices map has to be filled before setValues, because names
 * are looked up at that moment.
 */
#include "MultiInput.h"

#include "ChoiceDialog.h"
#include "CustomEventsLineEdit.h"
#include "SortableListBoxInput.h"

#include <QPushButton>
#include <QSet>

MultiInput::MultiInput(bool isMask, const QString& editorLabel, const QString& editorTitle, QWidget* parent)
    : QWidget(parent)
    , isMask(isMask)
    , editorLabel(editorLabel)
    , editorTitle(editorTitle)
{
    buildMultiInputRow(this, line, button);
    connect(button, &QPushButton::clicked, this, &MultiInput::openWindow);
    connect(line, &CustomEventsLineEdit::dblClick, this, &MultiInput::openWindow);
}

QStringList MultiInput::chosenNames() const
{
    QStringList names;
    if (isMask) {
        const uint mask = value.toUInt();
        for (auto it = choices.constBegin(); it != choices.constEnd(); ++it) {
            // With choices 1, 2 and 4, a mask of 5 yields the names of 1 and 4; a choice with key
            // 0 never matches.
            if (uint(it.key()) & mask)
                names << it.value();
        }
        return names;
    }
    QSet<int> chosen;
    for (const QString& s : value.toStringList()) {
        bool ok = false;
        const int v = s.toInt(&ok);
        if (ok)
            chosen.insert(v);
    }
    // Walking the map gives names in key order, whatever the order or duplicates in the stored
    // list.
    for (auto it = choices.constBegin(); it != choices.constEnd(); ++it) {
        if (chosen.contains(it.key()))
            names << it.value();
    }
    return names;
}

void MultiInput::setValues(const QVariant& v)
{
    const bool differs = v != value;
    value = v;
    if (!differs)
        return;
    // Listeners run before the line shows the new text.
    emit valuesChanged(value);
    line->setText(chosenNames().join(QStringLiteral("; ")));
}

void MultiInput::openWindow()
{
    ChoiceDialog dlg(editorLabel, editorTitle, tr("Ok"), tr("Cancel"));
    dlg.list->setItems(QStringList(choices.values()));
    dlg.list->setCheckedItems(chosenNames());
    if (dlg.exec() != QDialog::Accepted)
        return;

    uint mask = 0;
    QStringList list;
    for (const QString& name : dlg.list->checkedItems()) {
        // choices is ordered by value, so the first match is the smallest.
        const int v = choices.key(name, 0);
        // Checking choices 1 and 4 gives mask 5, or the list "1", "4".
        mask |= uint(v);
        list << QString::number(v);
    }
    if (isMask)
        setValues(QVariant(mask));
    else
        setValues(QVariant(list));
}
