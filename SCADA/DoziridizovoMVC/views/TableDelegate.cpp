#include "TableDelegate.h"

#include "ExpressionEditorFactory.h"

#include "definitions/MibList.h"
#include "definitions/TreeItemConfigField.h"
#include "models/ItemDataRoles.h"

#include <CustomEventsLineEdit.h>

#include <QApplication>
#include <QColor>
#include <QLineEdit>
#include <QPainter>
#include <QTextOption>
#include <QToolTip>

namespace {

// Set on an editor when it opens: what it reads back untouched. A commit that
// reads the same writes nothing, so opening and closing a cell never
// rewrites it in the editor's normalised form.
const char kOpenedValue[] = "tableDelegateOpenedValue";

TreeItemConfigField fieldOf(const QModelIndex& index)
{
    return index.data(FieldDefinitionRole).value<TreeItemConfigField>();
}

} // namespace

// A colour is taken as it is, anything else through the variant's
// conversion; what does not convert gives an invalid colour.
QColor TableDelegate::toColor(const QVariant& value)
{
    if (value.userType() == QMetaType::QColor || value.canConvert<QColor>())
        return value.value<QColor>();
    return QColor();
}

TableDelegate::TableDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    // Names come alphabetically; where two name one colour the later wins
    // (cyan over aqua, grey over gray).
    for (const QString& name : QColor::colorNames())
        m_colorNames.insert(QColor(name).name(QColor::HexArgb), name);
}

TableDelegate::~TableDelegate() = default;

QWidget* TableDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return makeEditor(parent, fieldOf(index), index);
}

void TableDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const TreeItemConfigField field = fieldOf(index);
    QVariant value = index.data(Qt::EditRole);
    // Choice editors match by value first; table models give the stored
    // value beside the option title their edit role shows.
    if (isChoiceType(field.type) && field.options.multiselectType.isEmpty()) {
        const QVariant raw = index.data(RawValueRole);
        if (raw.isValid())
            value = raw;
    }
    setEditorValue(editor, value, field);

    QVariant opened;
    const bool readable = editorValue(editor, opened, field);
    editor->setProperty(kOpenedValue, readable ? QVariantList{opened} : QVariantList());
}

void TableDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    commit(editor, model, index);
}

bool TableDelegate::commit(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const TreeItemConfigField field = fieldOf(index);
    QVariant value;
    if (!editorValue(editor, value, field))
        return false;
    const QVariantList opened = editor->property(kOpenedValue).toList();
    if (!opened.isEmpty() && opened.first().userType() == value.userType() && opened.first() == value)
        return true;
    if (!model->setData(index, value, Qt::EditRole))
        return true;
    if (!field.autocompleteMib.isEmpty())
        fillFromMib(model, index, value);
    return true;
}

void TableDelegate::fillFromMib(QAbstractItemModel* model, const QModelIndex& index, const QVariant& value)
{
    const std::optional<MibEntry> entry = findMibEntry(value.toString());
    if (!entry)
        return;
    // The neighbours of the edited cell, in whatever parent it has.
    const QModelIndex parent = index.parent();
    const int row = index.row();
    if (model->hasIndex(row, index.column() + 1, parent))
        model->setData(model->index(row, index.column() + 1, parent), entry->identifier, Qt::EditRole);
    if (model->hasIndex(row, index.column() + 2, parent))
        model->setData(model->index(row, index.column() + 2, parent), entry->type.toInt(nullptr, 10), Qt::EditRole);
}

QString TableDelegate::colorText(const QVariant& value) const
{
    const QColor color = toColor(value);
    if (!color.isValid())
        return value.toString();
    const QString name = color.name(QColor::HexArgb);
    return m_colorNames.value(name, name);
}

void TableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (fieldOf(index).type != QLatin1String("color")) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QVariant value = index.data(Qt::EditRole);
    const QColor color = toColor(value);
    const QRect cell = option.rect;
    const int side = cell.height();

    painter->save();
    // An empty or unreadable value gets no swatch: black would pass for a
    // stored colour.
    if (color.isValid())
        painter->fillRect(QRect(cell.left(), cell.top(), side, side), QBrush(color, Qt::SolidPattern));
    painter->setPen(Qt::black);
    painter->drawText(QRectF(cell.adjusted(side, 0, 0, 0)), colorText(value), QTextOption());
    painter->restore();
}

bool TableDelegate::eventFilter(QObject* object, QEvent* event)
{
    // A window an editor opens without being its parent (the multi-value
    // check list) takes the focus; committing and closing then would delete
    // the editor under its own open window.
    if (event->type() == QEvent::FocusOut && QApplication::activeModalWidget())
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}

void TableDelegate::windowClosed()
{
    auto* editor = qobject_cast<QWidget*>(sender());
    ExpressionEditorFactory* factory = expressionEditorFactory();
    if (!editor || !factory)
        return;
    const QPersistentModelIndex index = factory->editedIndex(editor);
    if (!index.isValid())
        return;
    // The window's text is checked and written as the cell editor's is; a
    // cell that describes no field takes the text as it stands.
    auto* model = const_cast<QAbstractItemModel*>(index.model());
    auto* plain = qobject_cast<QLineEdit*>(editor);
    if (plain && fieldOf(index).type.isEmpty()) {
        model->setData(index, plain->text(), Qt::EditRole);
    } else if (!commit(editor, model, index)) {
        auto* lineEdit = qobject_cast<CustomEventsLineEdit*>(editor);
        if (lineEdit && !lineEdit->invalidInputHint.isEmpty())
            QToolTip::showText(lineEdit->mapToGlobal(QPoint(0, 0)), lineEdit->invalidInputHint, lineEdit);
    }
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}
