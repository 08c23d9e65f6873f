/*
 * Presents the rows of one DeviceTable, held for a configuration item, as a Qt table model with
 * conditional columns, cell editing, undo, export and script-binding rows. Until
 * setTableDefinition supplies a definition there are no columns. Views count visible columns while
 * the table counts its own, so an index passes through sourceColumn before a cell is read or
 * written. Edits run from setData through writeCell, which updates types, logs undo, fires
 * on-change triggers and signals. Row changes made here are announced to Qt at once; row-count
 * changes from elsewhere queue the model in a per-thread list, reset later by one shared timer.
 */
#include "models/DeviceTableModel.h"

#include "definitions/TableKinds.h"
#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/CellText.h"
#include "items/ConfigurationItem.h"
#include "models/CommonTreeModel.h"
#include "models/ItemDataRoles.h"
#include "params/ParamsModel.h"

#include <ExtQVariant.h>

#include <QBrush>
#include <QColor>
#include <QMetaMethod>
#include <QTimerEvent>

#include <vector>

namespace {

// An on-change trigger may set a column whose own trigger sets another one;
// a cycle of triggers stops here.
const int kMaxTriggerDepth = 16;

// The models of a thread that owe a reset for row-count changes made outside
// them. One timer serves them all, held by one of them: a load changes
// thousands of models, and every timer of its own would make each start,
// kill and destruction walk Qt's list of all of them.
struct PendingResets
{
    // In the order the models became due; null where a model went meanwhile.
    std::vector<DeviceTableModel*> models;
    // Entries before it are all null.
    size_t head = 0;
    // Number of entries that are not null. While it is above zero, a search for the first model
    // still due is certain to end.
    size_t live = 0;
    // The model whose own timer is running for the whole list, or null when no timer runs, which
    // includes the time a round of resets is being worked through.
    DeviceTableModel* holder = nullptr;
    int timerId = -1;
    // True during a round of resets. A model that becomes due meanwhile only joins the list, and
    // the round itself starts the next timer when it ends.
    bool resetting = false;
};

// Each thread has its own list, so no lock is needed, and the timer belongs to a model that was
// queued in that same thread.
PendingResets& pendingResets()
{
    thread_local PendingResets pending;
    return pending;
}

} // namespace

// The owner may be null: the table then works alone, without a tree to tell of changes and without
// parameters to follow.
DeviceTableModel::DeviceTableModel(ConfigurationItem* owner, QObject* parent)
    : QAbstractTableModel(parent), owner(owner)
{
    table.model = this;
    // A direct connection runs the slot inside the emitting call, so the raw row pointer it
    // carries is used at once and not kept in an event queue.
    connect(&table, &DeviceTable::rowChanged, this, &DeviceTableModel::tableRowChanged, Qt::DirectConnection);
    connect(&table, &DeviceTable::rowCountChanged, this, &DeviceTableModel::startTableChanges);
    if (!owner)
        return;
    if (owner->treeModel()) {
        treeModel = owner->treeModel();
        connect(this, &DeviceTableModel::dependentDataChanged, owner->treeModel(),
                &CommonTreeModel::dependentDataChanged);
    }
    if (owner->paramsModel())
        connect(owner->paramsModel(), &QAbstractItemModel::dataChanged, this, &DeviceTableModel::ParamModelChanges);
}

DeviceTableModel::~DeviceTableModel()
{
    // The table, destroyed after this body, tells of its rows once more:
    // the model's members are gone by then, and a model going owes nobody
    // a reset.
    disconnect(&table, nullptr, this, nullptr);
    // The pending list holds plain pointers. Without this the shared timer would later reset a
    // destroyed model, and if this model held the timer, the others waiting would lose theirs.
    dropPendingReset();
}

// ---- definition and columns ------------------------------------------------

void DeviceTableModel::setTableDefinition(TreeItemConfig* newDefinition)
{
    // A model just made has nobody to hear its reset yet: a load makes
    // thousands, and each reset calls a slot by its name.
    static const QMetaMethod aboutToReset = QMetaMethod::fromSignal(&QAbstractItemModel::modelAboutToBeReset);
    static const QMetaMethod reset = QMetaMethod::fromSignal(&QAbstractItemModel::modelReset);
    // Persistent indexes count as a listener too: only a reset invalidates them, and they would
    // otherwise go on pointing at the columns of the former definition.
    const bool heard = isSignalConnected(aboutToReset) || isSignalConnected(reset) || !persistentIndexList().isEmpty();
    if (heard)
        beginResetModel();
    definition = newDefinition;
    typeColumn = -1;
    if (definition) {
        table.linkKind = definition->tableVariant;
        QStringList ids;
        definition->fieldIds(ids);
        // One number serves as field index in the definition and as column index in the table:
        // fieldAt, primaryColumns and typeColumn rely on that, so the ids must come in the order
        // of the fields.
        table.setColumns(ids);
        table.setKeyColumns(definition->keyFieldIds());
        table.defaultValues = definition->defaultValues();
        table.primaryColumns.clear();
        for (int i = 0; i < definition->fields.size(); ++i) {
            const TreeItemConfigField& field = definition->fields.at(i);
            table.primaryColumns.append(field.isPrimary);
            // The first field marked as type column wins; later ones are ignored. With none
            // marked, typeColumn stays -1 and row changes trigger no type refresh.
            if (typeColumn < 0 && field.options.isTypeCol)
                typeColumn = i;
        }
    }
    // A count of -1 marks the column maps as stale. They are rebuilt on the next question about
    // columns and not here, when parameters may still change.
    visibleColumnCount = -1;
    visibleToSource.clear();
    sourceToVisible.clear();
    if (heard)
        endResetModel();
}

// Gives null for a column out of range, including the -1 that sourceColumn returns, so callers
// test the pointer instead of the number. The field belongs to the definition.
const TreeItemConfigField* DeviceTableModel::fieldAt(int column) const
{
    if (!definition || column < 0 || column >= definition->fields.size())
        return nullptr;
    return &definition->fields.at(column);
}

// With ownFirst, the owner's own parameters win whatever its kind. Without it they count only if
// the owner is itself a device. In the other cases the search goes up from the owner's parent to a
// device, and null means that none was found.
ParamsModel* DeviceTableModel::deviceParams(bool ownFirst) const
{
    if (!owner)
        return nullptr;
    if (ownFirst && owner->paramsModel())
        return owner->paramsModel();
    if (!ownFirst && owner->kind() == ConfigurationItem::Device)
        return owner->paramsModel();
    ConfigurationItem* parent = owner->parent();
    ConfigurationItem* device = parent ? parent->findParent(ConfigurationItem::Device, true) : nullptr;
    return device ? device->paramsModel() : nullptr;
}

// Builds both column maps in one pass. With three columns of which column 1 is hidden,
// visibleToSource becomes 0, 2 and sourceToVisible becomes 0, 1, 1: a hidden column gets the
// position of the next visible one, so visibleColumn has to check the answer backwards.
void DeviceTableModel::updateVisibleColumns() const
{
    const int columns = definition ? definition->fields.size() : 0;
    visibleToSource.assign(size_t(columns), 0);
    sourceToVisible.assign(size_t(columns), 0);
    ParamsModel* params = deviceParams(true);
    int n = 0;
    for (int column = 0; column < columns; ++column) {
        const UseCondition& condition = definition->fields.at(column).useCondition;
        // Only a condition on a device parameter hides a whole column, and only while that
        // parameter reads false. Without a parameter model the column stays visible. A condition
        // on another field of the row affects single cells instead.
        const bool hidden = condition.deviceParam && !condition.field.isEmpty() && params
            && !params->value(condition.field).toBool();
        sourceToVisible[size_t(column)] = n;
        if (hidden)
            continue;
        visibleToSource[size_t(n)] = column;
        ++n;
    }
    visibleToSource.resize(size_t(n));
    visibleColumnCount = n;
}

int DeviceTableModel::sourceColumn(int visible) const
{
    if (visibleToSource.empty() || visibleColumnCount < 0)
        updateVisibleColumns();
    if (visibleToSource.empty())
        return 0;
    // Answers -1 for a position past the visible columns; fieldAt turns that into null and setData
    // refuses it.
    if (visible < 0 || size_t(visible) >= visibleToSource.size())
        return -1;
    return visibleToSource[size_t(visible)];
}

int DeviceTableModel::visibleColumn(int tableColumn) const
{
    if (visibleColumnCount < 0)
        updateVisibleColumns();
    if (tableColumn < 0 || size_t(tableColumn) >= sourceToVisible.size())
        return -1;
    const int position = sourceToVisible[size_t(tableColumn)];
    // The check backwards tells hidden columns apart. With columns 0 and 2 visible, column 1 has
    // position 1, but visibleToSource holds 2 there, so the answer is -1. A hidden last column has
    // a position equal to the size, which the first test catches.
    return size_t(position) < visibleToSource.size() && visibleToSource[size_t(position)] == tableColumn ? position
                                                                                                         : -1;
}

int DeviceTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table.rowCount();
}

int DeviceTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (visibleColumnCount < 0)
        updateVisibleColumns();
    return visibleColumnCount;
}

QVariant DeviceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !definition)
        return QVariant();
    const TreeItemConfigField* field = fieldAt(sourceColumn(section));
    if (!field || section < 0 || section >= columnCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return definition->fieldTitle(sourceColumn(section));
    if (role == Qt::ToolTipRole)
        return field->desc.isEmpty() ? definition->fieldTitle(sourceColumn(section)) : field->desc;
    return QVariant();
}

// ---- flags ----------------------------------------------------------------

bool DeviceTableModel::isFieldEditable(const TreeItemConfigField& field) const
{
    return field.isEditable(templateMode);
}

bool DeviceTableModel::rowMatchesCondition(const TreeItemConfigField& field, const DeviceTableRow& row) const
{
    // A field without a condition applies to each row. Otherwise the other field's value is
    // compared as text.
    if (field.useCondition.field.isEmpty())
        return true;
    return field.useCondition.matches(row.valueByName(field.useCondition.field).scalarText());
}

bool DeviceTableModel::cellEditable(const TreeItemConfigField& field, const DeviceTableRow& row) const
{
    if (!isFieldEditable(field))
        return false;
    const UseCondition& condition = field.useCondition;
    if (condition.field.isEmpty())
        return true;
    // The condition names either a device parameter or a field of the same row, never both.
    // Without a parameter model the cell stays editable, in line with the column staying visible.
    if (condition.deviceParam) {
        ParamsModel* params = deviceParams(false);
        return !params || params->value(condition.field).toBool();
    }
    return rowMatchesCondition(field, row);
}

Qt::ItemFlags DeviceTableModel::flags(const QModelIndex& index) const
{
    // The root index carries no flags (views and the model tester rely on it).
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.row() < 0 || index.column() < 0 || !index.model())
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const TreeItemConfigField* field = fieldAt(sourceColumn(index.column()));
    if (!field || index.row() >= table.rowCount())
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    // A checkbox is offered as checkable and not as editable, so no text editor opens on it. The
    // condition test below only takes away the editable flag; for a checkbox, writeCell refuses
    // the click when the row's condition does not hold.
    const bool checkbox = field->type == QLatin1String("checkbox");
    if (isFieldEditable(*field))
        result |= checkbox ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    if (field->selectable)
        result |= Qt::ItemIsSelectable;
    if ((result & Qt::ItemIsEditable) && !cellEditable(*field, *table.row(index.row())))
        result &= ~Qt::ItemFlags(Qt::ItemIsEditable);
    return result;
}

// ---- reading --------------------------------------------------------------

bool DeviceTableModel::canUndo() const
{
    // undoPosition is the index of the last entry in effect, and -1 means that all are undone.
    // With three entries and position 0, one step can be undone and two redone.
    return !undoLog.empty() && undoPosition >= 0;
}

bool DeviceTableModel::canRedo() const
{
    return !undoLog.empty() && undoPosition < int(undoLog.size()) - 1;
}

bool DeviceTableModel::ownerRowUnlinked(const DeviceTableRow& row) const
{
    const DeviceTableRowPtr ownerRow = row.ownerRow();
    if (!ownerRow)
        return true;
    // The link counts only if the owner row's "n" for this kind of link is a number of zero or
    // more. Missing, non-numeric and negative values all mean unlinked, and so does a row without
    // an owner row.
    const ExtQVariant n = ownerRow->dependantValue(QStringLiteral("n"), table.linkKind);
    bool ok = false;
    const int number = n.scalar.toInt(&ok);
    return !n.scalar.isValid() || !ok || number < 0;
}

QVariant DeviceTableModel::templateLocation(const DeviceTableRow& row, const TreeItemConfigField& field) const
{
    const QString object = row.valueByName(QStringLiteral("name")).scalarText();
    QString param = field.id;
    const QString conf = row.valueByName(QStringLiteral("_conf")).scalarText();
    const QString path = table.path();
    const int percent = path.indexOf(QLatin1Char('%'));
    int tableType = percent < 0 ? 0 : sectionKind(path.mid(percent + 1), 0);
    // Whatever the part of the path after "%" says, the section is narrowed to two cases: soft
    // stays soft, and everything else, a path without "%" included, is looked up as master.
    tableType = tableType == TreeItemConfig::Soft ? TreeItemConfig::Soft : TreeItemConfig::Master;
    ConfigurationItem* item = owner;
    // A row that names its source in "_conf" points at another item, found by path from the top of
    // the tree. The parameter is dropped then, because this table's field id says nothing about
    // that item. If the path leads nowhere, the result is an empty map.
    if (owner && !conf.isEmpty() && !owner->providesTags()) {
        CommonTreeModel* tree = owner->treeModel();
        ConfigurationItem* top = tree ? tree->baseItem() : owner->topItem();
        item = top ? top->findByPath(conf, QStringLiteral("/")) : nullptr;
        param.clear();
    }
    if (!owner || !item)
        return QVariantMap();
    QVariantMap result;
    // With protocol "modbus_m" and device "X1" the node reads "/modbus_m/x1%" followed by the
    // section key; only the device part is put in lower case.
    result.insert(QStringLiteral("node"), QLatin1Char('/') + item->value(QStringLiteral("protocol")).toString()
                                              + QLatin1Char('/')
                                              + item->value(QStringLiteral("device")).toString().toLower()
                                              + QLatin1Char('%') + sectionKey(tableType));
    result.insert(QStringLiteral("object"), object);
    if (!param.isEmpty())
        result.insert(QStringLiteral("param"), param);
    return result;
}

// The first source that has something to say wins: the hex form together with the cell's errors,
// then the note on an overridden value, then the note on an unlinked row.
QVariant DeviceTableModel::toolTip(const DeviceTableRow& row, int column, const TreeItemConfigField& field,
                                   const QVariant& value) const
{
    QString tip;
    const int flags = cellErrors.value(table.rowPosition(&row)).value(column, 0);
    if (field.format == QLatin1String("hex") && !value.toString().isEmpty())
        tip = normalizeHexString(value.toString(), nullptr, true);
    static const char* const messages[] = {"Value already used.", "Invalid format.",
                                           "Value referenced, but not used", "Invalid binding"};
    // Each bit stands for the message at the same place in the list, and several may be set. Flags
    // of 5 have bits 0 and 2, which gives "Value already used." and "Value referenced, but not
    // used" on separate lines; the leading line break is trimmed below.
    for (int bit = 0; bit < 4; ++bit) {
        if (flags & (1 << bit))
            tip += QStringLiteral("\r\n") + tr(messages[bit]);
    }
    if (!tip.isEmpty())
        return tip.trimmed();
    if (row.hasValue(column))
        return tr("Value has overriden. To reset value, select \"Clear\" in context menu.");
    if (row.ownerRow() && !ownerRowUnlinked(row))
        return QVariant();
    // Tables of an item kind that has a slave table (the item's signals).
    const TreeItemConfig* kindDefinition = owner && owner->definition() ? owner->definition() : definition;
    if (kindDefinition && kindDefinition->tableTypes.contains(TreeItemConfig::Slave))
        return tr("Signal has excluded from configuration becasue its device disabled.");
    return QVariant();
}

QVariant DeviceTableModel::data(const QModelIndex& index, int role) const
{
    // These roles concern the whole table and are answered before the index is checked, so they
    // work with an invalid index and on an empty table.
    switch (role) {
    case CanInsertRowsRole:
        return definition ? definition->rowsEditable : false;
    case CanUndoRole:
        return canUndo();
    case CanRedoRole:
        return canRedo();
    case LayoutKeyRole:
        if (!owner || !definition)
            return QVariant();
        return QStringLiteral("%1_%2_%3")
            .arg(definition->tableType)
            .arg(definition->registryName)
            .arg(owner->definition() ? owner->definition()->viewMode : 0);
    default:
        break;
    }
    if (!index.isValid() || index.row() >= table.rowCount() || !definition)
        return QVariant();
    const int column = sourceColumn(index.column());
    const TreeItemConfigField* field = fieldAt(column);
    if (!field)
        return QVariant();
    const DeviceTableRowPtr row = table.row(index.row());
    const QVariant value = row->value(column).scalar;
    const bool checkbox = field->type == QLatin1String("checkbox");

    switch (role) {
    case CanRemoveRowsRole:
        return definition->rowsEditable;
    case HasOwnerTablesRole:
        return owner && owner->definition() ? !table.ownerLinks().isEmpty() : false;
    case BindingTextLengthRole: {
        if (!owner || !owner->definition())
            return false;
        // "device_id" is preferred over "_conf". With neither column present the length is 0.
        const QString columnId = table.columnIndex(QStringLiteral("device_id")) >= 0 ? QStringLiteral("device_id")
                                                                                      : QStringLiteral("_conf");
        return table.columnIndex(columnId) >= 0 ? row->valueByName(columnId).scalarText().size() : 0;
    }
    case Qt::DisplayRole:
    case Qt::EditRole:
    case RawValueRole:
        // A checkbox shows no text, since its state goes out through the check state role. The raw
        // role gives it as a number, so an unset box reads 0.
        if (checkbox)
            return role == RawValueRole ? QVariant(value.toInt()) : QVariant(QString());
        if (role == RawValueRole)
            return value;
        // Editors get the title of the chosen option, not the stored value; the display text is
        // that title formatted for the field type. Code that needs the stored value has to ask for
        // RawValueRole.
        if (role == Qt::EditRole)
            return field->options.titleOf(value);
        return fieldDisplayValue(field->type, field->options.titleOf(value));
    case FieldDefinitionRole:
        return QVariant::fromValue(*field);
    case FieldOptionsRole:
        return QVariant::fromValue(columnOptions(*field, row.get()));
    case OwnerItemRole:
        return QVariant::fromValue(owner);
    case TemplateLocationRole:
        return templateLocation(*row, *field);
    case BindingLocationRole: {
        QVariantMap result;
        if (table.columnIndex(QStringLiteral("device_id")) >= 0) {
            result.insert(QStringLiteral("node"), row->valueByName(QStringLiteral("device_id")).scalarText());
            result.insert(QStringLiteral("object"), row->valueByName(QStringLiteral("tag_id")).scalarText());
        }
        // If the table has both pairs of columns, these inserts replace the node and object taken
        // from "device_id" and "tag_id".
        if (table.columnIndex(QStringLiteral("_conf")) >= 0) {
            result.insert(QStringLiteral("node"), row->valueByName(QStringLiteral("_conf")).scalarText());
            result.insert(QStringLiteral("object"), row->valueByName(QStringLiteral("name")).scalarText());
        }
        return result;
    }
    case RowLocationRole: {
        QVariantMap result;
        result.insert(QStringLiteral("node"), table.path());
        result.insert(QStringLiteral("object"), row->valueByName(QStringLiteral("name")).scalarText());
        return result;
    }
    case CellDescriptionRole: {
        QString text = field->desc;
        const QString option = field->options.optionToolTip(value);
        if (!option.isEmpty()) {
            if (!text.isEmpty())
                text += QStringLiteral("\r\n");
            text += option;
        }
        return text;
    }
    case Qt::ToolTipRole:
        return toolTip(*row, column, *field, value);
    case Qt::BackgroundRole: {
        // The order decides which colour wins: an unlinked row in a slave or message protocol
        // table hides an error mark, and an error hides the mark of an overridden value.
        const int type = definition->tableType;
        if (ownerRowUnlinked(*row) && (type == TreeItemConfig::Slave || type == TreeItemConfig::MessageProtocol))
            return QBrush(QColor(238, 217, 176));
        if (cellErrors.value(index.row()).value(column, 0) != 0)
            return QBrush(QColor(255, 108, 112));
        if (row->hasValue(column))
            return QBrush(QColor(QStringLiteral("#FFF0A0")));
        return QVariant();
    }
    case Qt::ForegroundRole: {
        // An overridden value has its own background, so its text is black before access mode and
        // greying are looked at.
        if (row->hasValue(column))
            return QBrush(Qt::black);
        const bool notInUse = !field->useCondition.field.isEmpty() && !rowMatchesCondition(*field, *row);
        const bool grey = greyUnusedCells && (notInUse || !isFieldEditable(*field));
        switch (row->accessMode()) {
        case 1:
            return QBrush(grey ? Qt::darkMagenta : Qt::magenta);
        case 2:
            return QBrush(Qt::darkCyan);
        default:
            return grey ? QVariant(QBrush(Qt::darkGray)) : QVariant();
        }
    }
    case Qt::CheckStateRole:
        if (!checkbox)
            return QVariant();
        return value.toBool() ? Qt::Checked : Qt::Unchecked;
    default:
        return QVariant();
    }
}

// ---- writing --------------------------------------------------------------

bool DeviceTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    switch (role) {
    // Between begin and end, writeCell still writes and logs undo but sends none of its own
    // signals. The end makes up for them with one notice to dependents and one dataChanged over
    // the whole table. An end without a begin sends nothing.
    case BeginBulkChangeRole:
        bulkChange = true;
        return true;
    case EndBulkChangeRole:
        if (bulkChange) {
            bulkChange = false;
            emit dependentDataChanged(owner);
            if (rowCount() > 0 && columnCount() > 0)
                emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
        }
        return true;
    case RedoRole:
        Redo();
        return true;
    case UndoRole:
        Undo();
        return true;
    // The value is the distance to move, negative for up, and not the target row.
    case MoveRowRole:
        return moveRow(index.row(), value.toInt());
    case Qt::EditRole:
    case RawValueRole:
    case ResetValueRole:
    case Qt::CheckStateRole:
        break;
    default:
        return false;
    }
    // An index of a proxy model counts rows in its own order and would hit the wrong cell here, so
    // it is refused.
    if (!index.isValid() || index.model() != this || index.row() >= table.rowCount())
        return false;
    const int column = sourceColumn(index.column());
    if (column < 0)
        return false;
    return writeCell(index.row(), column, value, role, 0);
}

// Writes one cell, addressed by table column and not by visible column. False means refused; true
// also covers a value that was already there. The depth grows with each on-change trigger, so a
// cycle of triggers ends with a refusal instead of endless recursion.
bool DeviceTableModel::writeCell(int rowPosition, int column, const QVariant& value, int role, int depth)
{
    const TreeItemConfigField* field = fieldAt(column);
    if (!field || rowPosition < 0 || rowPosition >= table.rowCount() || depth > kMaxTriggerDepth)
        return false;
    const DeviceTableRowPtr row = table.row(rowPosition);
    QVariant v = value;
    // Resetting a primary column puts the field's default into it. Any other column gets an
    // invalid value, which removes the row's own value instead of storing the default as one.
    if (role == ResetValueRole) {
        v = field->defaultValue;
        field->options.clampIndex(v);
        if (!table.isPrimaryColumn(column))
            v = QVariant();
    } else if (role == Qt::CheckStateRole) {
        if (!isFieldEditable(*field) || field->type != QLatin1String("checkbox")
            || (!field->useCondition.field.isEmpty() && !field->useCondition.deviceParam
                && !rowMatchesCondition(*field, *row)))
            return false;
        // Only Qt::Checked, which is 2, becomes true; a partial state of 1 counts as unchecked.
        v = value.toInt() == Qt::Checked;
        field->options.clampIndex(v);
    } else if (v.isValid()) {
        // An invalid value means "no own value" (undo of a first edit).
        field->options.clampIndex(v);
    }

    // Writing what the cell already holds leaves no undo entry, fires no trigger and sends no
    // signal. Validity is compared as well, to keep "no own value" apart from a value that might
    // compare equal to it.
    if (row->value(column).scalar == v && row->value(column).scalar.isValid() == v.isValid())
        return true;
    // Has to be read before the write below, as Undo puts back exactly this value.
    const QVariant oldValue = row->value(column, true).scalar;
    if (!row->setValue(column, ExtQVariant(v)))
        return true;

    refreshTypes(row.get());
    // A new edit drops the entries that could still be redone. With five entries and position 2,
    // the log is cut to three, the new entry makes four, and the position becomes 3. The entry
    // refers to the row weakly, so the log does not keep a removed row alive.
    if (recordingUndo) {
        if (undoPosition + 1 < int(undoLog.size()))
            undoLog.resize(size_t(undoPosition + 1));
        UndoEntry entry;
        entry.row = rowPosition;
        entry.column = column;
        entry.oldValue = oldValue;
        entry.newValue = v;
        entry.rowRef = row;
        undoLog.push_back(entry);
        undoPosition = int(undoLog.size()) - 1;
    }
    // The triggered write logs an entry of its own after this one, so a single Undo takes back
    // only the triggered column and a second one this edit.
    if (field->onchangeValues.contains(v.toString())) {
        const int target = table.columnIndex(field->onchangeColumn);
        if (target >= 0 && !field->onchangeColumn.isEmpty()) {
            // The position is looked up again because signals sent since the write may have led to
            // rows being moved. A row that is gone gives -1, which the nested call refuses.
            const int position = table.rowPosition(row.get());
            writeCell(position, target, field->onchangeValue, Qt::EditRole, depth + 1);
        }
    }
    if (!bulkChange) {
        emit dependentDataChanged(owner);
        const int position = table.rowPosition(row.get());
        // A trigger may write to a hidden column. It has no index to announce, so only the
        // dependents hear of it.
        const int visible = visibleColumn(column);
        if (position >= 0 && visible >= 0) {
            const QModelIndex cell = index(position, visible);
            emit dataChanged(cell, cell);
        }
    }
    return true;
}

// ---- rows -----------------------------------------------------------------

bool DeviceTableModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row > table.rowCount() || count < 1)
        return false;
    // While this is set, startTableChanges ignores the table's own row-count signal; otherwise a
    // change already announced to Qt would also queue a full reset, and views would lose their
    // selection.
    structureChanging = true;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    const int autoColumn = definition && !definition->autoIncrementFieldId.isEmpty()
            && definition->fieldIndex(definition->autoIncrementFieldId) >= 0
        ? table.columnIndex(definition->autoIncrementFieldId)
        : -1;
    const QStringList ids = table.columnIds();
    for (int i = 0; i < count; ++i) {
        const DeviceTableRowPtr created = table.insertRow(row + i);
        if (definition) {
            for (int column = 0; column < ids.size(); ++column) {
                const QVariant value = definition->defaultValue(ids.at(column));
                if (value.isValid())
                    created->setValue(column, ExtQVariant(value));
            }
        }
        if (autoColumn >= 0) {
            // The new number is one above the largest in the other rows: with 3 and 7 present the
            // row gets 8, and a second row of the same call gets 9. The first row of an empty
            // table gets 1, and negative numbers have no influence.
            int largest = 0;
            for (const DeviceTableRowPtr& other : table.rows()) {
                if (other != created)
                    largest = std::max(largest, other->value(autoColumn, true).scalar.toInt());
            }
            created->setValue(autoColumn, ExtQVariant(largest + 1));
        }
    }
    endInsertRows();
    structureChanging = false;
    emit dependentDataChanged(owner);
    return true;
}

bool DeviceTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The whole block must exist. With five rows, removing three from row 3 on is refused and not
    // shortened to two.
    if (parent.isValid() || row < 0 || count < 1 || row + count > table.rowCount())
        return false;
    structureChanging = true;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    table.removeRows(row, count, false);
    endRemoveRows();
    structureChanging = false;
    emit dependentDataChanged(owner);
    return true;
}

bool DeviceTableModel::moveRow(int row, int offset)
{
    const int target = row + offset;
    if (row < 0 || target < 0 || row >= table.rowCount() || target >= table.rowCount() || offset == 0)
        return false;
    // Qt counts the destination before the move.
    if (!beginMoveRows(QModelIndex(), row, row, QModelIndex(), target > row ? target + 1 : target))
        return false;
    // The table takes the final position, unlike Qt. Moving row 1 by 2 gives target 3: Qt is told
    // 4, the table 3. Moving up, both get the same number.
    table.moveRow(row, target);
    endMoveRows();
    emit dependentDataChanged(owner);
    return true;
}

// ---- export ---------------------------------------------------------------

ExtQVariant DeviceTableModel::exportToVariant(bool allColumns, bool withRows) const
{
    QStringList columns;
    QStringList hints;
    exportColumns(allColumns, columns, hints);
    return table.exportToVariant(columns, hints, withRows);
}

// Appends to both lists in step, so the hint at a position belongs to the column at that position;
// a column without a field gets an empty hint.
void DeviceTableModel::exportColumns(bool allColumns, QStringList& columns, QStringList& hints) const
{
    const QStringList ids = table.columnIds();
    // 1: written, 0: not, -1: written when some row holds content there;
    // the rows are read once for all such columns.
    QVector<int> write(ids.size(), 0);
    QList<int> asked;
    for (int column = 0; column < ids.size(); ++column) {
        const QString& id = ids.at(column);
        // Key columns ("_conf" of slave rows) are what a reload binds rows by.
        if (id == QLatin1String("_use") || table.keyColumnIds().contains(id)) {
            write[column] = 1;
        } else if (!id.startsWith(QLatin1Char('_'))) {
            // Other columns whose id starts with "_" match no branch and stay unwritten, even when
            // all columns are asked for.
            if (allColumns || table.isPrimaryColumn(column)) {
                write[column] = 1;
            } else {
                write[column] = -1;
                asked.append(column);
            }
        }
    }
    // The answers come in the order of the question: if columns 2 and 5 were asked and the answers
    // are true and false, column 2 is written and column 5 is not.
    const QVector<bool> held = table.columnsHoldContent(asked);
    for (int i = 0; i < asked.size(); ++i)
        write[asked.at(i)] = held.at(i) ? 1 : 0;
    columns.reserve(columns.size() + ids.size());
    hints.reserve(hints.size() + ids.size());
    for (int column = 0; column < ids.size(); ++column) {
        if (write.at(column) != 1)
            continue;
        columns.append(ids.at(column));
        const TreeItemConfigField* field = fieldAt(column);
        hints.append(field ? field->typeHint : QString());
    }
}

// ---- types and options ------------------------------------------------------

// refreshTypes and columnOptions: DeviceTableModelTypes.cpp

// ---- script bindings --------------------------------------------------------

QSet<QString> DeviceTableModel::usedBindings(bool onlyInUse) const
{
    QSet<QString> result;
    // Names are taken from "expression" if the table has it, else from "master_id". A table with
    // neither yields an empty set. When only rows in use are wanted but there is no "_use" column,
    // all rows count.
    int binding = table.columnIndex(QStringLiteral("expression"));
    if (binding < 0)
        binding = table.columnIndex(QStringLiteral("master_id"));
    if (binding < 0)
        return result;
    const int use = table.columnIndex(QStringLiteral("_use"));
    for (const DeviceTableRowPtr& row : table.rows()) {
        if (onlyInUse && use >= 0 && !row->value(use).scalar.toBool())
            continue;
        result.unite(expressionIdentifiers(row->value(binding).scalarText()));
    }
    return result;
}

// Makes the rows match the declared names. With rows a and b and declarations b and c, a row for c
// is added under the key "#c" and a is removed. The imported declaration has to put its name into
// keyColumn, because the second loop would otherwise drop the new row again.
void DeviceTableModel::syncScriptBindings(const ExtQVariant& declarations, const QString& keyColumn)
{
    const int key = table.columnIndex(keyColumn);
    QSet<QString> current;
    for (const DeviceTableRowPtr& row : table.rows())
        current.insert(key >= 0 ? row->value(key).scalarText() : QString());
    const QStringList declared = declarations.kind == ExtQVariant::Map ? declarations.writtenKeys() : QStringList();
    const QSet<QString> declaredSet(declared.begin(), declared.end());
    // Leaves before the reset when the names already agree, so views keep their state. Only the
    // names are compared: a declaration that changed in other ways is not imported again.
    if (current == declaredSet)
        return;
    beginResetModel();
    structureChanging = true;
    for (const QString& name : declared) {
        if (table.indexOfKey(QLatin1Char('#') + name, true) >= 0)
            continue;
        const DeviceTableRowPtr row = table.insertRow(-1);
        row->setKey(QLatin1Char('#') + name);
        row->importFromVariant(declarations.value(name));
    }
    // Going from the end keeps the positions still to be visited valid after a removal. The check
    // inside covers a removal that shortened the table by more than one row.
    for (int position = table.rowCount() - 1; position >= 0; --position) {
        if (position >= table.rowCount())
            continue;
        const QString text = key >= 0 ? table.row(position)->value(key).scalarText() : QString();
        if (declared.isEmpty() || !declaredSet.contains(text))
            table.removeRows(position, 1, false);
    }
    structureChanging = false;
    endResetModel();
    emit dependentDataChanged(owner);
}

// ---- undo, redo and resets ----------------------------------------------------

void DeviceTableModel::applyUndoEntry(const UndoEntry& entry, const QVariant& value)
{
    // The row may have moved or gone since the edit.
    const DeviceTableRowPtr row = entry.rowRef.lock();
    // The entry finds its row by reference and not by the position stored at the time. If the row
    // is gone, nothing is written, but Undo and Redo still step past the entry.
    const int position = row ? table.rowPosition(row.get()) : -1;
    if (position < 0)
        return;
    writeCell(position, entry.column, value, Qt::EditRole, 0);
}

void DeviceTableModel::Undo()
{
    if (!canUndo())
        return;
    // Recording is off while the old value is written back; otherwise writeCell would log the undo
    // as a new edit and cut off the entries that Redo needs.
    recordingUndo = false;
    applyUndoEntry(undoLog[size_t(undoPosition)], undoLog[size_t(undoPosition)].oldValue);
    --undoPosition;
    recordingUndo = true;
}

void DeviceTableModel::Redo()
{
    if (undoLog.empty() || undoPosition >= int(undoLog.size()) - 1)
        return;
    // The entry to redo is the one after the last in effect, so the position moves first, while
    // Undo moves it last. After undoing the last of three entries the position is 1, and Redo
    // applies entry 2.
    ++undoPosition;
    recordingUndo = false;
    applyUndoEntry(undoLog[size_t(undoPosition)], undoLog[size_t(undoPosition)].newValue);
    recordingUndo = true;
}

void DeviceTableModel::notifyDependents()
{
    emit dependentDataChanged(owner);
}

void DeviceTableModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void DeviceTableModel::tableRowChanged(DeviceTableRow* row, QList<int> cols)
{
    // Row changes that arrive while types are being refreshed start no further refresh.
    if (refreshingTypes)
        return;
    if (typeColumn >= 0 && cols.contains(typeColumn))
        refreshTypes(row);
}

// Queues this model for a reset. A slot other than -1 means it is queued already, so a thousand
// rows added from outside before the timer fires still cost one reset.
void DeviceTableModel::startTableChanges()
{
    if (resetSlot != -1 || structureChanging)
        return;
    PendingResets& pending = pendingResets();
    resetSlot = int(pending.models.size());
    pending.models.push_back(this);
    ++pending.live;
    if (!pending.holder && !pending.resetting)
        holdResetTimer();
}

// A timer belongs to the object that started it and only that object can kill it, so holder and
// timerId have to be set together. It fires from the event loop, after the code now changing
// tables has returned.
void DeviceTableModel::holdResetTimer()
{
    PendingResets& pending = pendingResets();
    pending.holder = this;
    pending.timerId = startTimer(1, Qt::CoarseTimer);
}

// Takes the model out of the list. Its entry is set to null and not erased, since erasing would
// shift the others and make their stored slots wrong.
void DeviceTableModel::dropPendingReset()
{
    if (resetSlot == -1)
        return;
    PendingResets& pending = pendingResets();
    if (size_t(resetSlot) < pending.models.size() && pending.models[size_t(resetSlot)] == this) {
        pending.models[size_t(resetSlot)] = nullptr;
        --pending.live;
    }
    resetSlot = -1;
    if (pending.holder != this)
        return;
    killTimer(pending.timerId);
    pending.holder = nullptr;
    pending.timerId = -1;
    // With models left, at least one entry is not null, which ends the search below. The head only
    // moves forward here, so entries found null are not walked again.
    if (pending.live == 0) {
        pending.models.clear();
        pending.head = 0;
        return;
    }
    // The first model still due takes the timer over.
    while (!pending.models[pending.head])
        ++pending.head;
    pending.models[pending.head]->holdResetTimer();
}

void DeviceTableModel::timerEvent(QTimerEvent* event)
{
    PendingResets& pending = pendingResets();
    if (pending.holder != this || event->timerId() != pending.timerId)
        return;
    killTimer(pending.timerId);
    // Cleared before any listener runs: a model destroyed during the round, this one included,
    // then finds itself no holder and does not kill a timer that has already ended.
    pending.holder = nullptr;
    pending.timerId = -1;
    // The models due now, in the order they became due. A listener may
    // change or destroy models meanwhile: those becoming due again wait for
    // the next turn, those destroyed leave a null entry.
    pending.resetting = true;
    const size_t due = pending.models.size();
    for (size_t i = pending.head; i < due; ++i) {
        // Access is by index because a listener may queue another model, and growing the vector
        // would invalidate iterators.
        DeviceTableModel* model = pending.models[i];
        if (!model)
            continue;
        // The entry is released before the reset is announced, so a row change made by a listener
        // can queue the same model again, behind the fixed end of this round.
        pending.models[i] = nullptr;
        --pending.live;
        model->resetSlot = -1;
        model->beginResetModel();
        model->endResetModel();
    }
    pending.resetting = false;
    // Removes the finished entries and moves up those queued meanwhile, whose slots must be
    // renumbered below. If three were due and two more joined at slots 3 and 4, these now have
    // slots 0 and 1.
    pending.models.erase(pending.models.begin(), pending.models.begin() + std::ptrdiff_t(due));
    pending.head = 0;
    if (pending.live == 0) {
        pending.models.clear();
        return;
    }
    for (size_t i = 0; i < pending.models.size(); ++i) {
        if (pending.models[i])
            pending.models[i]->resetSlot = int(i);
    }
    while (!pending.models[pending.head])
        ++pending.head;
    // No timer was started while the round ran, so the models that joined during it depend on this
    // one.
    pending.models[pending.head]->holdResetTimer();
}

// A parameter may show or hide columns, so the column maps are dropped between the begin and the
// end of the reset; views that ask for the column count afterwards get maps built from the new
// parameter values.
void DeviceTableModel::ParamModelChanges()
{
    beginResetModel();
    visibleColumnCount = -1;
    visibleToSource.clear();
    sourceToVisible.clear();
    endResetModel();
    emit dependentDataChanged(owner);
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}
