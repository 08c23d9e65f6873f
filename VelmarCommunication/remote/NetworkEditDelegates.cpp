/*
 * Supplies the editors for the address, mask and type cells. They are filled from the cell's
 * display text and commit under the edit role. The type editor reuses the mask editor's load and
 * commit steps, since both are combo boxes that keep the value to store as item data beside the
 * label.
 */
#include "NetworkEditDelegates.h"

#include "NetworkFiles.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

const char *IpEditDelegate::addressPattern()
{
    // Three alternatives cover one octet: 250 to 255, 200 to 249, and 0 to 199; 256 fits none of
    // them.
    return "^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$";
}

QWidget *IpEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(addressPattern())), editor));
    return editor;
}

void IpEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(index.data(Qt::DisplayRole).toString());
}

void IpEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

QWidget *MaskEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QComboBox(parent);
    const QStringList &masks = prefixNetmasks();
    for (int prefix = 0; prefix < masks.size(); ++prefix) {
        const QString &text = masks.at(prefix);
        editor->addItem(text + QStringLiteral(" (/") + QString::number(prefix) + QLatin1Char(')'), text);
    }
    return editor;
}

void MaskEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = qobject_cast<QComboBox *>(editor);
    if (!combo)
        return;
    const int found = combo->findData(index.data(Qt::DisplayRole).toString());
    if (found >= 0)
        combo->setCurrentIndex(found);
}

void MaskEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        model->setData(index, combo->currentData(), Qt::EditRole);
}

QWidget *TypeEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QComboBox(parent);
    // Only the label is translated; the data keeps the literal words the network files use.
    editor->addItem(QObject::tr("static"), QStringLiteral("static"));
    editor->addItem(QObject::tr("dhcp"), QStringLiteral("dhcp"));
    return editor;
}
