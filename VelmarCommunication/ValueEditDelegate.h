#pragma once

// Shows and edits the value column of a tag table as a signed, unsigned or
// floating-point number in decimal, hexadecimal or binary, in the byte order
// of the panel's selectors.

#include <QItemDelegate>
#include <QVariant>

class QComboBox;

class ValueEditDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    enum Type { Int = 0, UInt = 1, Float = 2 };
    enum Display { Decimal = 0, Hex = 1, Binary = 2 };

    ValueEditDelegate(QObject *parent, QComboBox *typeBox, QComboBox *byteOrderBox, QComboBox *displayBox);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text of a value (a boolean or a list of register values in address
    // order) and the validator pattern of its editor.
    static QString formatValue(const QVariant &value, int byteOrder, int type, int display, QString *pattern = nullptr);
    // The inverse of formatValue: a boolean's text as 0 or 1, else as many
    // registers as the old value holds.
    static QVariant parseValue(const QString &text, const QVariant &oldValue, int byteOrder, int type, int display);

private:
    int typePosition() const;
    int byteOrderNumber() const;
    int displayPosition() const;

    QComboBox *m_type;
    QComboBox *m_byteOrder;
    QComboBox *m_display;
};
