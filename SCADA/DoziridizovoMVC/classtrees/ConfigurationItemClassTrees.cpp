// Declaration documents built from an item's tag, message, type and
// package tables for the script side and the editors. Read-only.
#include "classtrees/ClassTrees.h"
#include "items/ConfigurationItem.h"
#include "items/ItemProfiling.h"
#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"
#include "scripts/ScriptHolder.h"

namespace {

// A list or map counts as false; so does a scalar holding the text "0", "false" or "".
bool boolOf(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar && node.scalar.toBool();
}

// Text that is no number also gives 0, so an unreadable size is treated like none.
int intOf(const ExtQVariant& node)
{
    return node.kind == ExtQVariant::Scalar ? node.scalar.toInt() : 0;
}

// A negative useColumn means the table has no such column, and then the row counts as used.
bool rowInUse(const DeviceTable& table, int useColumn, const DeviceTableRow& row)
{
    Q_UNUSED(table);
    return useColumn < 0 || boolOf(row.value(useColumn));
}

// Leaves still allowed while one class expands.
struct ExpandBudget
{
    int leaves = maxExpandedLeaves;
};

// Budget of the expansion running on this thread; it lets the recursion of expandTypeFields share
// one count without a further parameter. It points at a stack object, so it has to be null again
// before that object ends.
thread_local ExpandBudget* currentBudget = nullptr;

} // namespace

// Walks tables 2, 0 and 3 in that order and skips those the item lacks. A used row without a
// selected type is entered as "float64".
ExtQVariant ConfigurationItem::usedRowNames() const
{
    ExtQVariant result;
    for (int type : {2, 0, 3}) {
        DeviceTableModel* model = tableModel(type);
        if (!model)
            continue;
        const DeviceTable& table = model->table;
        const int use = table.columnIndex(QStringLiteral("_use"));
        const int name = table.columnIndex(QStringLiteral("name"));
        for (const DeviceTableRowPtr& row : table.rows()) {
            if (!rowInUse(table, use, *row))
                continue;
            QString type = row->selectedTypeName(QString());
            if (type.isEmpty())
                type = QStringLiteral("float64");
            result[row->value(name).scalarText()] = ExtQVariant(type);
        }
    }
    return result;
}

// Unlike usedRowNames, this takes rows whether or not "_use" is set. Table 3 is read in both
// cases; includeMaster puts table 0 before it.
ExtQVariant ConfigurationItem::tagClasses(bool includeMaster) const
{
    ExtQVariant result;
    const QList<int> types = includeMaster ? QList<int>{0, 3} : QList<int>{3};
    for (int type : types) {
        DeviceTableModel* model = tableModel(type);
        if (!model)
            continue;
        const DeviceTable& table = model->table;
        const int nameColumn = table.columnIndex(QStringLiteral("name"));
        const int selector = table.columnIndex(QStringLiteral("type_selector"));
        const int useStruct = table.columnIndex(QStringLiteral("use_struct"));
        for (const DeviceTableRowPtr& row : table.rows()) {
            QString typeName = row->typeName();
            // The row's own type name wins; the type_selector text fills in only when that is
            // empty.
            if (typeName.isEmpty() && selector >= 0)
                typeName = row->value(selector).scalarText();
            QString typeText = typeName;
            // Without a use_struct column the prefix is added to any type name. With one, the row
            // must be marked and its type basic: "float32" then becomes "TTag_float32", while a
            // class name such as "Pump" stays as it is.
            if (useStruct < 0 || (boolOf(row->value(useStruct)) && isBasicTypeName(typeName)))
                typeText = QStringLiteral("TTag_") + typeName;
            const QString name = row->value(nameColumn).scalarText();
            ExtQVariant entry;
            entry[QStringLiteral("id")] = ExtQVariant(name);
            entry[QStringLiteral("type")] = ExtQVariant(typeText);
            entry[QStringLiteral("rowIds")] = row->resolveList(QString());
            entry[QStringLiteral("gen_script")] = row->valueByName(QStringLiteral("gen_script"));
            entry[QStringLiteral("readwrite")] = row->valueByName(QStringLiteral("rw_mode"));
            result[name] = entry;
        }
    }
    return result;
}

// Returns the message entries by name and adds the classes they refer to into types. A missing or
// empty table leaves types untouched.
ExtQVariant ConfigurationItem::messageClasses(ExtQVariant& types) const
{
    ExtQVariant result;
    DeviceTableModel* model = tableModel(5);
    if (!model || model->table.rowCount() == 0)
        return result;
    const DeviceTable& table = model->table;
    const int use = table.columnIndex(QStringLiteral("_use"));
    for (const DeviceTableRowPtr& row : table.rows()) {
        if (!rowInUse(table, use, *row))
            continue;
        QString context = row->valueByName(QStringLiteral("context_type")).scalarText();
        if (context.isEmpty())
            context = QStringLiteral("UNDEFINED");
        const QString className = QStringLiteral("TMessage_") + context;
        // Rows with the same context type share one class: the first creates it, later ones only
        // refer to it. The kind is tested first because types may not be a map yet.
        if (types.kind != ExtQVariant::Map || !types.contains(className)) {
            ExtQVariant cls;
            cls[QStringLiteral("parent")] = ExtQVariant(QStringLiteral("TMessage"));
            cls[QStringLiteral("fields")][QStringLiteral("context")] = ExtQVariant(context);
            types[className] = cls;
        }
        ExtQVariant entry;
        entry[QStringLiteral("type")] = ExtQVariant(className);
        entry[QStringLiteral("context_type")] = ExtQVariant(context);
        entry[QStringLiteral("rowIds")] = ExtQVariant(QVariant(row->resolveIds(QString())));
        entry[QStringLiteral("size")] = row->valueByName(QStringLiteral("size"));
        entry[QStringLiteral("gen_script")] = row->valueByName(QStringLiteral("gen_script"));
        result[row->valueByName(QStringLiteral("name")).scalarText()] = entry;
    }
    return result;
}

// Reads a flat table: a row with a class_name opens a class, and the rows below it with that cell
// blank are its fields until the next class row. Results are added to out, so several tables can
// be gathered into one map.
void ConfigurationItem::getTableClassesList2(ExtQVariant& out, bool applyUseStruct) const
{
    ItemProfileScope profile(QStringLiteral("getTableClassesList2"));
    DeviceTableModel* model = tableModel(8);
    if (!model)
        return;
    QString current; // the open class; null while none
    for (const DeviceTableRowPtr& row : model->table.rows()) {
        const QString name = row->valueByName(QStringLiteral("class_name")).scalarText().trimmed();
        const QString comment = row->valueByName(QStringLiteral("comment")).scalarText();
        const bool useStruct = applyUseStruct && boolOf(row->valueByName(QStringLiteral("use_struct")));
        if (!name.isEmpty()) {
            out.setKind(ExtQVariant::Map);
            current = name;
            out[name][QStringLiteral("comment")] = ExtQVariant(comment);
            continue;
        }
        // Field rows above the first class row belong to no class and are dropped.
        if (current.isNull())
            continue;
        const QString fieldName = row->valueByName(QStringLiteral("field_name")).scalarText();
        QString fieldType = row->valueByName(QStringLiteral("field_type")).scalarText();
        const ExtQVariant size = row->valueByName(QStringLiteral("array_size"));
        if (useStruct && isBasicTypeName(fieldType))
            fieldType = QStringLiteral("TTag_") + fieldType;
        ExtQVariant field;
        field[QStringLiteral("type")] = ExtQVariant(fieldType);
        // The key "." describes one array element; expandTypeFields adds just the index for it. A
        // field "a" of size 3 thus gives "/a[0]", "/a[1]" and "/a[2]". Without this entry a sized
        // field would yield no leaves.
        if (intOf(size) != 0)
            field[QStringLiteral("fields")][QStringLiteral(".")][QStringLiteral("type")] = ExtQVariant(fieldType);
        field[QStringLiteral("size")] = size;
        field[QStringLiteral("comment")] = ExtQVariant(comment);
        if (!fieldName.isEmpty())
            out[current][QStringLiteral("fields")][fieldName] = field;
    }
}

ExtQVariant ConfigurationItem::getTableClasses(bool applyUseStruct, bool withScripts) const
{
    ExtQVariant result;
    const ConfigurationItem* p = this;
    // Climbs while the direct parent is a LogicNode, so p ends at the top of an unbroken run of
    // them. If neither this item nor its parent is one, p stays here and the kind test below skips
    // it.
    while (p->parent() && p->parent()->kind() == LogicNode)
        p = p->parent();
    if (p->kind() == LogicNode)
        p->getTableClassesList2(result, applyUseStruct);
    if (topItem()) {
        if (const ConfigurationItem* global = topItem()->findChild(QStringLiteral("global")))
            global->getTableClassesList2(result, applyUseStruct);
    }
    // The project's merged script declarations come from the script library
    // of the tree model, which this library does not hold.
    if (withScripts && m_script)
        result.merge(m_script->declarations, QStringList(), true);
    return result;
}

// The text of the gathered classes is the cache key, so a changed declaration misses the cache by
// itself. The text is built on every call; a hit saves only the expansion.
ExtQVariant ConfigurationItem::getTableClassesTreeLinear() const
{
    const ExtQVariant classes = getTableClasses(false, true);
    QString key;
    classes.writeText(key, false, 0);
    ExtQVariant tree;
    if (classTreeCacheLookup(key, tree))
        return tree;
    ItemProfileScope profile(QStringLiteral("getTableClassesTreeLinear body"));
    for (const QString& className : classes.keys()) {
        const ExtQVariant& node = classes.value(className);
        ExtQVariant& dest = tree[className];
        // A fresh count of 262144 leaves per class keeps one huge class from using up the share of
        // the next.
        ExpandBudget budget;
        currentBudget = &budget;
        expandTypeFields(className, QString(), dest, tree, node);
        currentBudget = nullptr;
    }
    classTreeCacheStore(key, tree);
    return tree;
}

ExtQVariant ConfigurationItem::tableClassesTree() const
{
    return getTableClassesTreeLinear();
}

// Flattens a node into dest as leaf path to type name. A size of 1 or more repeats the node's
// fields per index, a node with fields but no size descends into each of them, and a node with
// neither is a leaf. A sized node without fields adds nothing.
void ConfigurationItem::expandTypeFields(const QString& className, const QString& prefix, ExtQVariant& dest,
                                         ExtQVariant& tree, const ExtQVariant& node)
{
    // Used when no caller has set a budget: the outermost call installs its own, and the nested
    // calls find and share it.
    ExpandBudget fallback;
    ExpandBudget* budget = currentBudget ? currentBudget : &fallback;
    if (!currentBudget)
        currentBudget = budget;
    const int size = qMin(intOf(node.value(QStringLiteral("size"))), maxExpandedElements);
    const ExtQVariant& fields = node.value(QStringLiteral("fields"));
    const QStringList keys = fields.kind == ExtQVariant::Map ? fields.keys() : QStringList();
    if (size >= 1) {
        if (!keys.isEmpty()) {
            const int max = intOf(node.value(QStringLiteral("ArraySizeMax")));
            // Indexes are zero-padded to the digits of ArraySizeMax: with 100 the width is 3 and
            // index 7 reads "[007]". Without ArraySizeMax the width is 1; longer indexes are not
            // cut, so 12 reads "[12]".
            const int width = QString::number(max).size();
            for (int i = 0; i < size && budget->leaves > 0; ++i) {
                const QString idx = QStringLiteral("[%1]").arg(i, width, 10, QLatin1Char('0'));
                for (const QString& k : keys) {
                    const QString path = k == QLatin1String(".") ? prefix + idx : prefix + idx + k;
                    expandTypeFields(className, path, dest, tree, fields.value(k));
                }
            }
        }
    } else if (!keys.isEmpty()) {
        for (const QString& k : keys) {
            const QString path = k.isEmpty() ? prefix : prefix + QLatin1Char('/') + k;
            expandTypeFields(className, path, dest, tree, fields.value(k));
        }
    } else if (budget->leaves > 0) {
        // Once the count reaches 0, further leaves are left out without notice. The list under
        // "ttag_type_" gets its flag in the same step as the leaf, so it follows the order in
        // which leaves are visited.
        --budget->leaves;
        const QString type = node.value(QStringLiteral("type")).scalarText();
        dest[prefix] = ExtQVariant(type);
        tree[QStringLiteral("ttag_type_") + className].append(
            ExtQVariant(type.startsWith(QLatin1String("ttag_")) ? 1 : 0));
    }
    // Only the call that installed its own budget clears the pointer; nested calls must leave it
    // for their siblings.
    if (budget == &fallback)
        currentBudget = nullptr;
}

// Builds three levels of classes. Channel "ch1" with package "p" gives "__typeChannel_ch1_p";
// "__typeChannel_ch1" lists that under "p", and listTypeName lists the channel class under "ch1".
// The listTypeName class is made even when no channel fits.
ExtQVariant ConfigurationItem::channelPackageClasses(const QString& listTypeName) const
{
    ExtQVariant result;
    ExtQVariant channels;
    const ConfigurationItem* global = topItem() ? topItem()->findChild(QStringLiteral("global")) : nullptr;
    const ConfigurationItem* ctrl = nullptr;
    if (kind() == Controller)
        ctrl = this;
    else if (m_parent)
        ctrl = m_parent->findParent(Controller, true);
    if (global && ctrl) {
        const QString ctrlId = ctrl->id();
        for (ConfigurationItem* ch : global->children()) {
            if (ch->kind() != Channel || !ch->paramsModel())
                continue;
            const ParamsModel* params = ch->paramsModel();
            const QString sender = params->value(QStringLiteral("plc_sender")).toString();
            const QString receiver = params->value(QStringLiteral("plc_reciever")).toString();
            const int reserve = params->value(QStringLiteral("reserv_type")).toInt();
            QString senderR = params->value(QStringLiteral("plc_sender_r")).toString();
            QString receiverR = params->value(QStringLiteral("plc_reciever_r")).toString();
            // The reserve ids count only with a non-zero reserv_type; clearing them keeps leftover
            // settings from linking the channel to a controller.
            if (reserve == 0) {
                senderR.clear();
                receiverR.clear();
            }
            if (ctrlId != sender && ctrlId != receiver && ctrlId != senderR && ctrlId != receiverR)
                continue;
            const QString chId = ch->id();
            ExtQVariant packages;
            if (DeviceTableModel* model = ch->tableModel(9)) {
                for (const DeviceTableRowPtr& row : model->table.rows()) {
                    const QString name = row->valueByName(QStringLiteral("name")).scalarText();
                    const QString type = row->valueByName(QStringLiteral("type_selector")).scalarText();
                    const QString cls = QStringLiteral("__typeChannel_") + chId + QLatin1Char('_') + name;
                    result[cls][QStringLiteral("fields")][QStringLiteral("_")] = ExtQVariant(type);
                    result[cls][QStringLiteral("parent")] = ExtQVariant(QStringLiteral("TPackage"));
                    packages[name] = ExtQVariant(cls);
                }
            }
            result[QStringLiteral("__typeChannel_") + chId][QStringLiteral("fields")] = packages;
            channels[chId] = ExtQVariant(QStringLiteral("__typeChannel_") + chId);
        }
    }
    result[listTypeName][QStringLiteral("fields")] = channels;
    return result;
}
