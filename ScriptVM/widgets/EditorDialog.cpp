/*
 * Builds a form from an item's definition and copies the edited values back on "Ok". The
 * constructor fills two parallel lists, fields and their editors, and applySettings walks them
 * together. Cancel rejects without touching the values.
 */
#include "EditorDialog.h"

#include <TableDelegate.h>
#include <definitions/TreeItemConfig.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QModelIndex>
#include <QPushButton>
#include <QVBoxLayout>

EditorDialog::EditorDialog(const TreeItemConfig* definition, const ExtQVariant& values, QWidget* parent)
    : QDialog(parent)
    , m_delegate(new TableDelegate(this))
    , m_definition(definition)
    , m_values(values)
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);

    // Without a definition the form stays empty and only the buttons appear.
    if (m_definition) {
        for (const TreeItemConfigField& field : m_definition->fields) {
            if (field.isHidden)
                continue;
            QWidget* editor = m_delegate->makeEditor(this, field, QModelIndex());
            // A field without an editor cannot be edited here.
            if (!editor)
                continue;
            // Both lists grow together, after the skips above, so index i names the same field in
            // each.
            m_fields.append(field);
            m_editors.append(editor);
            form->addRow(field.title, editor);
            // A field with no stored value keeps whatever its new editor starts with.
            if (m_values.contains(field.id))
                TableDelegate::setEditorValue(editor, m_values.value(field.id).toVariant(), field);
        }
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(tr("Ok"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &EditorDialog::applySettings);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void EditorDialog::applySettings()
{
    for (int i = 0; i < m_fields.size(); ++i) {
        QVariant value;
        // When an editor gives no value, the old entry stays. Hidden fields have no editor, so
        // their entries also pass through unchanged.
        if (TableDelegate::editorValue(m_editors.at(i), value, m_fields.at(i)))
            m_values[m_fields.at(i).id] = ExtQVariant::fromVariant(value);
    }
    accept();
}
