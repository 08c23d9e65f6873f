#pragma once

#include <QStyledItemDelegate>

// Cell editors of the network table: dotted-quad line edit, prefix-mask
// combo box, interface type combo box.
class IpEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static const char *addressPattern();

    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class MaskEditDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    // Selects the item whose data is the cell's display text, else the first.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class TypeEditDelegate : public MaskEditDelegate
{
    Q_OBJECT
public:
    using MaskEditDelegate::MaskEditDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};
