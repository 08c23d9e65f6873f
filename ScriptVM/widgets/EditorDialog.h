#pragma once

#include <ExtQVariant.h>
#include <definitions/TreeItemConfigField.h>

#include <QDialog>
#include <QList>

class TableDelegate;
class TreeItemConfig;

// A form that edits the values of one item: one row per visible field of the
// item's definition, each with the editor the table delegate makes for it.
class EditorDialog : public QDialog
{
    Q_OBJECT

public:
    // values: map from field id to value; the dialog edits its own copy.
    EditorDialog(const TreeItemConfig* definition, const ExtQVariant& values, QWidget* parent = nullptr);

    // The values as "Ok" left them (as given until then).
    const ExtQVariant& itemValues() const { return m_values; }

public slots:
    // Writes every value an editor gives into the item values and accepts.
    void applySettings();

private:
    TableDelegate* m_delegate = nullptr;             // owned (child)
    const TreeItemConfig* m_definition = nullptr;     // not owned
    QList<QWidget*> m_editors;                        // children, in field order
    QList<TreeItemConfigField> m_fields;              // the shown fields
    ExtQVariant m_values;
};
