/*
 * Makes, fills and reads the in-place editor of a cell, steered by the field descriptor.
 * makeEditor picks the widget, setEditorValue loads the cell's value into it, and editorValue
 * reads it back or refuses it; the delegate's commit then writes what was read. All three test the
 * multiselect option before the type, and the later two cast the editor to the class they expect
 * from the first, so a new type or editor class has to be handled in all three.
 */
#include "TableDelegate.h"

#include "ColorListEditor.h"
#include "ExpressionEditorFactory.h"

#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "models/ItemDataRoles.h"

#include <CustomEventsComboBox.h>
#include <CustomEventsHexSpinBox.h>
#include <CustomEventsLineEdit.h>
#include <CustomEventsSpinBox.h>
#include <FileInput.h>
#include <FolderInput.h>
#include <MultiInput.h>

#include <QFontMetrics>
#include <QFrame>
#include <QRegExp>
#include <QRegExpValidator>

#include <algorithm>
#include <limits>

namespace {

// Takes -.5e3 and 12.5. A text such as 5. is only a beginning: it can be typed, but Enter is not
// reported until a digit follows.
const QLatin1String kDoublePattern("[-+]?[0-9]*\\.?[0-9]+([eE][-+]?[0-9]+)?");

bool is(const QString& type, const char* name)
{
    return type == QLatin1String(name);
}

bool isSpinType(const QString& type)
{
    return is(type, "int") || is(type, "hexint");
}

// A bound as the spin box takes it; a bound beyond int stops at int's end
// instead of wrapping round.
int intBound(const QVariant& bound)
{
    // A double holds every int exactly, so both ends compare without rounding. A fraction is cut
    // off: 2.9 becomes 2.
    const double value = bound.toDouble();
    return int(std::clamp(value, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The item of the option with that value, else the one with that title; -1
// when neither.
int findChoice(const QComboBox* combo, const QVariant& value)
{
    // A bool arrives as true/false; the options hold 1 and 0.
    const QString text = value.userType() == QMetaType::Bool ? QString::number(value.toBool() ? 1 : 0)
                                                             : value.toString();
    // Values are tried on all items before any title. With the options "2" (value 1) and "1"
    // (value 2), a stored 2 selects the second; a single mixed pass would stop at the first.
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i, Qt::UserRole);
        if (data.isValid() && data.toString() == text)
            return i;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text)
            return i;
    }
    return -1;
}

} // namespace

// A bool is chosen from its field's options like a select, so it needs options to offer.
bool TableDelegate::isChoiceType(const QString& type)
{
    return is(type, "select") || is(type, "bool");
}

// ---- making editors ----------------------------------------------------------

QWidget* TableDelegate::makeEditor(QWidget* parent, const TreeItemConfigField& field, const QModelIndex& index) const
{
    const FieldOptions& options = field.options;
    // Comes first because the multiselect option overrules the type, whatever that is.
    if (!options.multiselectType.isEmpty()) {
        auto* input = new MultiInput(options.multiselectType == QLatin1String("mask"), field.title, field.title, parent);
        input->choices = options.titlesByValue();
        return input;
    }
    const QString& type = field.type;
    // With hexEnabled off a hexint is edited in decimal. Filling and reading do not change, as
    // they use the QSpinBox interface for both kinds.
    if (is(type, "int") || (is(type, "hexint") && !hexEnabled))
        return makeSpinBox(new CustomEventsSpinBox(parent), field);
    if (is(type, "color"))
        return new ColorListEditor(parent);
    if (is(type, "hexint")) {
        auto* spin = new CustomEventsHexSpinBox(parent);
        spin->setPrefix(QStringLiteral("0x"));
        return makeSpinBox(spin, field);
    }
    if (isChoiceType(type))
        return makeComboBox(parent, field, index);
    if (is(type, "string") || is(type, "double"))
        return makeLineEdit(parent, field, index);
    if (is(type, "dir"))
        return new FolderInput(parent);
    if (is(type, "file"))
        return new FileInput(parent);
    // A field with an empty or unlisted type ends here, and the view then opens no editor.
    return nullptr;
}

QWidget* TableDelegate::makeSpinBox(CustomEventsSpinBox* spin, const TreeItemConfigField& field) const
{
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Qt's default range is 0..99; an unbounded field takes every int.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // The bounds narrow the full range one at a time: min 0 without a max gives 0..2147483647. If
    // min exceeds max, the spin box lowers the minimum to fit, so 10 and 5 leave 5..5.
    if (field.min.isValid())
        spin->setMinimum(intBound(field.min));
    if (field.max.isValid())
        spin->setMaximum(intBound(field.max));
    connect(spin, &CustomEventsSpinBox::returnPressed, this, &TableDelegate::goNextRow);
    connect(spin, &CustomEventsSpinBox::rightPressed, this, &TableDelegate::rightPressed);
    return spin;
}

QWidget* TableDelegate::makeComboBox(QWidget* parent, const TreeItemConfigField& field, const QModelIndex& index) const
{
    FieldOptions options = field.options;
    if (index.isValid()) {
        // Options published for the single cell replace the field's as a whole; the two lists are
        // not merged.
        const QVariant cellOptions = index.data(FieldOptionsRole);
        if (cellOptions.isValid() && cellOptions.canConvert<FieldOptions>())
            options = cellOptions.value<FieldOptions>();
    }
    auto* combo = new CustomEventsComboBox(parent);
    // The value is stored as Qt::UserRole data, where findChoice and editorValue look for it.
    for (const FieldOption& option : options.options)
        combo->addItem(option.title, option.value);
    fitComboPopupWidth(combo, -1);
    connect(combo, &CustomEventsComboBox::returnPressed, this, &TableDelegate::goNextRow);
    return combo;
}

QWidget* TableDelegate::makeLineEdit(QWidget* parent, const TreeItemConfigField& field, const QModelIndex& index) const
{
    CustomEventsLineEdit* edit = nullptr;
    if (field.format == QLatin1String("expression"))
        edit = makeExpressionEditor(parent, index);
    // Also reached when no factory is installed or the factory makes no editor; the expression can
    // then still be typed as plain text.
    if (!edit)
        edit = new CustomEventsLineEdit(parent);

    // A double in expression format holds formulas as well as numbers.
    const bool numberOnly = is(field.type, "double") && field.format != QLatin1String("expression");
    // A plain double ignores the field's own filter; an expression is held to that filter alone,
    // if there is one.
    const QString pattern = numberOnly ? QString(kDoublePattern) : field.filter;
    if (!pattern.isEmpty()) {
        // The validator is a child of the editor and is deleted with it. The hint is set along
        // with it, for windowClosed to show when it refuses a text.
        edit->setValidator(new QRegExpValidator(QRegExp(pattern, Qt::CaseSensitive, QRegExp::RegExp), edit));
        edit->invalidInputHint = tr("Invalid symbol entered.");
    }
    connect(edit, &QLineEdit::returnPressed, this, &TableDelegate::goNextRow);
    connect(edit, &CustomEventsLineEdit::rightPressed, this, &TableDelegate::rightPressed);
    return edit;
}

CustomEventsLineEdit* TableDelegate::makeExpressionEditor(QWidget* parent, const QModelIndex& index) const
{
    ExpressionEditorFactory* factory = expressionEditorFactory();
    if (!factory)
        return nullptr;
    ExpressionCell cell;
    cell.scriptObject = m_scriptObject;
    cell.dialog = m_expressionDialog;
    // Null when the model names no owner for the cell.
    cell.owner = index.data(OwnerItemRole).value<ConfigurationItem*>();
    // The expression window may close after rows have moved; a persistent index follows its cell,
    // and turns invalid if the cell is removed.
    cell.index = QPersistentModelIndex(index);
    // The factory connects a signal to the delegate's windowClosed slot and so needs it non-const,
    // though making an editor is a const operation.
    return factory->createEditor(parent, cell, const_cast<TableDelegate*>(this));
}

// ---- filling an editor -------------------------------------------------------

void TableDelegate::setEditorValue(QWidget* editor, const QVariant& value, const TreeItemConfigField& field)
{
    const QString& type = field.type;
    if (!field.options.multiselectType.isEmpty()) {
        if (auto* input = qobject_cast<MultiInput*>(editor))
            input->setValues(value);
    } else if (isSpinType(type)) {
        // The spin box clamps what it is given: a stored 150 in a field limited to 100 shows 100.
        // setEditorData reads the editor back afterwards, so leaving it untouched does not write
        // the 100.
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(value.toInt());
    } else if (is(type, "color")) {
        if (auto* colors = qobject_cast<ColorListEditor*>(editor))
            colors->setColor(toColor(value));
    } else if (is(type, "string") || is(type, "double") || is(type, "dir") || is(type, "file")) {
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setText(value.toString());
    } else if (isChoiceType(type)) {
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            // A value that matches no option leaves nothing selected; editorValue then refuses,
            // and the cell keeps its value until the user picks an item.
            combo->setCurrentIndex(findChoice(combo, value));
            showChoices(combo);
        }
    }
}

// Opens the list at once, at least as wide as the editor and its widest item.
void TableDelegate::showChoices(QComboBox* combo)
{
    // Qt creates the popup's frame on demand, so the popup has to exist before its frame can be
    // looked up and widened below.
    combo->showPopup();
    const QFontMetrics metrics(combo->font());
    int width = combo->width();
    // A combo 100 pixels wide with a widest title of 120 gets a list of 150.
    for (int i = 0; i < combo->count(); ++i)
        width = std::max(width, metrics.horizontalAdvance(combo->itemText(i)) + 30);
    // Only direct children, since the list view inside the popup's frame is a QFrame too.
    for (QFrame* frame : combo->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        frame->setFixedWidth(width);
}

// ---- reading an editor -------------------------------------------------------

bool TableDelegate::editorValue(QWidget* editor, QVariant& value, const TreeItemConfigField& field)
{
    // A false result tells commit to leave the cell alone; it does not mean that an empty value
    // was read.
    const QString& type = field.type;
    if (!field.options.multiselectType.isEmpty()) {
        auto* input = qobject_cast<MultiInput*>(editor);
        if (!input)
            return false;
        value = input->value;
        return true;
    }
    if (isSpinType(type)) {
        auto* spin = qobject_cast<QSpinBox*>(editor);
        if (!spin)
            return false;
        // Takes in text that is still being typed, so that value() does not return an older
        // number.
        spin->interpretText();
        value = spin->value();
        return true;
    }
    if (is(type, "color")) {
        auto* colors = qobject_cast<ColorListEditor*>(editor);
        // No colour chosen (the cell held one outside the list): keep the cell.
        if (!colors || !colors->color().isValid())
            return false;
        value = colors->color();
        return true;
    }
    if (is(type, "double")) {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        if (!edit)
            return false;
        bool ok = false;
        // Only a decimal point is understood here: 1,5 fails, and stays a text in an expression
        // field.
        const double number = edit->text().toDouble(&ok);
        // An expression keeps its text; a number is still a number.
        if (!ok && field.format == QLatin1String("expression")) {
            value = edit->text();
            return true;
        }
        // A text that is no number is dropped like one out of range.
        if (!ok)
            return false;
        // Both limits are inclusive: with max 10, 10 is accepted and 10.5 refused. A number typed
        // into an expression field is checked too, while a formula has already returned above.
        if (field.min.isValid() && number < field.min.toDouble())
            return false;
        if (field.max.isValid() && number > field.max.toDouble())
            return false;
        value = number;
        return true;
    }
    if (is(type, "string")) {
        auto* edit = qobject_cast<QLineEdit*>(editor);
        value = edit ? QVariant(edit->text()) : QVariant();
        return true;
    }
    if (isChoiceType(type)) {
        auto* combo = qobject_cast<QComboBox*>(editor);
        if (!combo || combo->currentIndex() < 0)
            return false;
        // The option's value is written, not its title, so a bool cell receives what its option
        // holds rather than true or false.
        value = combo->currentData(Qt::UserRole);
        return true;
    }
    if (is(type, "dir")) {
        auto* input = qobject_cast<FolderInput*>(editor);
        if (!input)
            return false;
        value = input->path();
        return true;
    }
    if (is(type, "file")) {
        auto* input = qobject_cast<FileInput*>(editor);
        if (!input)
            return false;
        value = input->path();
        return true;
    }
    // The types that get no editor from makeEditor also end here, so nothing is written for them.
    return false;
}
