/*
 * Holds a table value, shows it as one line of text and edits it in a modal dialog. m_value is
 * what getValue returns; the line edit's text is derived from it in setValue. An accepted dialog
 * hands its table back through that same method.
 */
#include "TablePopupEditor.h"

#include "TablePopupEditorDialog.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>

TablePopupEditor::TablePopupEditor(QWidget* parent, const QString& windowTitle)
    : QWidget(parent)
    , m_lineEdit(new QLineEdit(this))
    , m_button(new QToolButton(this))
    , m_windowTitle(windowTitle)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_button->setText(QStringLiteral("..."));
    m_button->setFixedWidth(25);
    layout->addWidget(m_lineEdit, 1);
    layout->addWidget(m_button);
    connect(m_button, &QToolButton::clicked, this, &TablePopupEditor::openWindow);
}

void TablePopupEditor::openWindow()
{
    // Has no parent: an editor destroyed during exec would otherwise delete this stack object as
    // its child.
    TablePopupEditorDialog dialog;
    if (!m_windowTitle.isEmpty())
        dialog.setWindowTitle(m_windowTitle);
    dialog.setValue(m_value);
    // The pointer is a QPointer, so a delegate deleted meanwhile reads as null and is not passed
    // on.
    if (m_delegate)
        dialog.setDelegate(m_delegate);
    // A cell editor may be destroyed while the dialog's loop runs.
    const QPointer<TablePopupEditor> self(this);
    if (dialog.exec() == QDialog::Accepted && self)
        setValue(dialog.value());
}

void TablePopupEditor::setValue(const QVariant& value)
{
    m_value = value;
    m_lineEdit->setText(asString());
}

void TablePopupEditor::setDelegate(QAbstractItemDelegate* delegate)
{
    m_delegate = delegate;
}

QString TablePopupEditor::asString() const
{
    if (m_value.userType() != QMetaType::QVariantList)
        return QString();
    const QVariantList table = m_value.toList();
    // Entry 0, the headers, is not shown and its type is not checked.
    if (table.size() != 2 || table.at(1).userType() != QMetaType::QVariantList)
        return QString();
    QStringList rows;
    for (const QVariant& row : table.at(1).toList()) {
        if (row.userType() != QMetaType::QVariantList && row.userType() != QMetaType::QStringList)
            return QString();
        // Rows [1, 2] and [3, 4] become "(1; 2) (3; 4)"; an empty row becomes "()".
        rows.append(QStringLiteral("(") + row.toStringList().join(QStringLiteral("; ")) + QStringLiteral(")"));
    }
    return rows.join(QLatin1Char(' '));
}
