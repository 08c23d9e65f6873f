// The IEC 61850 slave device's published signals and the logical nodes,
// data objects and data attributes they form.
#include "export/LogicNodeExport.h"
#include "manager/ConfigurationManager.h"

#include <definitions/TableKinds.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>

#include <ExtQVariant.h>

#include <QHash>
#include <QString>
#include <QStringList>

namespace {

// Used in both directions: as a key of the written nodes and to read a field's type from a class
// description.
const QString kType = QStringLiteral("type");
const QString kNameString = QStringLiteral("nameString");
const QString kAttributeType = QStringLiteral("attributeType");
const QString kChildren = QStringLiteral("children");
const QString kCount = QStringLiteral("count");

// Codes of the quality and time stamp attributes.
constexpr int qualityCode = 23;
constexpr int timeStampCode = 22;

// Writes the three keys each DO and DA node starts with; other keys already in out are left as
// they are.
void startNode(ExtQVariant& out, bool asDataAttribute, const QString& name, int code)
{
    out[kType] = ExtQVariant(asDataAttribute ? QStringLiteral("DA") : QStringLiteral("DO"));
    out[kNameString] = ExtQVariant(name);
    out[kAttributeType] = ExtQVariant(code);
}

ExtQVariant attribute(const QString& name, int code)
{
    ExtQVariant node;
    startNode(node, true, name, code);
    return node;
}

// A size that is not a scalar, such as a missing one, counts as 0.
int countOf(const ExtQVariant& size)
{
    return size.kind == ExtQVariant::Scalar ? size.scalar.toInt() : 0;
}

// Recurses through the classes, one level of depth per nested field. A basic type "float32" named
// "temp" ends the recursion: node "temp" with the children stVal (10), q (23) and t (22).
void buildNode(const QString& typeName, const QString& name, bool asDataAttribute, ExtQVariant& out,
               const ExtQVariant& typeClasses, int depth)
{
    // The node itself carries code 0; the code of a basic type goes to its stVal child.
    startNode(out, asDataAttribute, name, 0);
    // At the depth limit a class name falls through to the basic branch, where its stVal gets code
    // 0 because the name is no basic type.
    if (depth < maxDataObjectDepth && typeClasses.contains(typeName)) {
        const ExtQVariant& fields = typeClasses.value(typeName).value(QStringLiteral("fields"));
        for (const QString& fieldName : fields.writtenKeys()) {
            const ExtQVariant& field = fields.value(fieldName);
            // A field is described either by a map with a "type" entry or by the bare type name.
            const QString fieldType = field.contains(kType) ? field.value(kType).scalarText() : field.scalarText();
            ExtQVariant child;
            // Fields are written as DA at each level; only the root follows the caller's flag.
            buildNode(fieldType, fieldName, true, child, typeClasses, depth + 1);
            // Only a field gets a count, so it is set here and not in startNode, which also serves
            // the root.
            child[kCount] = ExtQVariant(countOf(field.value(QStringLiteral("size"))));
            out[kChildren].append(child);
        }
        return;
    }
    ExtQVariant& children = out[kChildren];
    children.append(attribute(QStringLiteral("stVal"), attributeTypeCode(typeName)));
    children.append(attribute(QStringLiteral("q"), qualityCode));
    children.append(attribute(QStringLiteral("t"), timeStampCode));
}

// The item whose table holds the row's owner row; null when the row has no
// owner row or that row's table or item is gone.
ConfigurationItem* ownerRowItem(const DeviceTableRow& row)
{
    // Each link of the chain may be missing, and the null is carried through to the result.
    const DeviceTableRowPtr owner = row.ownerRow();
    DeviceTable* table = owner ? owner->table() : nullptr;
    auto* model = table ? qobject_cast<DeviceTableModel*>(table->model) : nullptr;
    return model ? model->ownerItem() : nullptr;
}

// A cell that is not a scalar counts as switched off as well.
bool isFalse(const ExtQVariant& cell)
{
    return !(cell.kind == ExtQVariant::Scalar && cell.scalar.toBool());
}

// Made a list up front, so that a row without ids gives an empty list instead of an unset value.
ExtQVariant integerList(const QVariantList& values)
{
    ExtQVariant list;
    list.makeList();
    for (const QVariant& value : values)
        list.append(ExtQVariant(value.toInt()));
    return list;
}

} // namespace

// The match is case-sensitive. Code 0 is also that of "bool", so the result alone does not tell an
// unknown name from a bool.
int attributeTypeCode(const QString& typeName)
{
    static const QHash<QString, int> codes{
        {QStringLiteral("bool"), 0},     {QStringLiteral("int8"), 1},     {QStringLiteral("int16"), 2},
        {QStringLiteral("int32"), 3},    {QStringLiteral("int64"), 4},    {QStringLiteral("uint8"), 6},
        {QStringLiteral("uint16"), 7},   {QStringLiteral("uint32"), 9},   {QStringLiteral("uint64"), 4},
        {QStringLiteral("float32"), 10}, {QStringLiteral("float64"), 11}, {QStringLiteral("string"), 20},
    };
    return codes.value(typeName, 0);
}

// For example "dev/ld/mmxu1%x" loses "dev", is joined to "ld_mmxu1%x" and cut to "ld_mmxu1". Empty
// path parts are skipped, so a leading slash changes nothing.
QString logicalNodeName(const QString& conf)
{
    QStringList parts = conf.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!parts.isEmpty())
        parts.removeFirst();
    const QString joined = parts.join(QLatin1Char('_'));
    // Without a "%" indexOf gives -1, and left(-1) returns the whole text.
    return joined.left(joined.indexOf(QLatin1Char('%')));
}

void buildDataObject(const QString& typeName, const QString& name, bool asDataAttribute, ExtQVariant& out,
                     const ExtQVariant& typeClasses)
{
    buildNode(typeName, name, asDataAttribute, out, typeClasses, 0);
}

// One pass over the slave table feeds two results: the flat signal list that is returned, and the
// tree of logical nodes stored in params.
ExtQVariant ConfigurationManager::exportLogicNodes(ConfigurationItem* item, ExtQVariant& params)
{
    ExtQVariant signalList;
    // Written first, so that the early returns leave an empty entry and not one from an earlier
    // export.
    params[QStringLiteral("logicNodes")] = ExtQVariant();
    // "table-slave" names kind 1 or 2; the device's definition says which.
    DeviceTableModel* model =
        item ? item->tableModel(item->declaredTableKind(sectionKey(TreeItemConfig::Slave))) : nullptr;
    if (!model)
        return signalList;
    const DeviceTable& table = model->table;
    const int use = table.columnIndex(QStringLiteral("_use"));
    const int conf = table.columnIndex(QStringLiteral("_conf"));

    // Rows often share an owner item, so the classes of each owner are built once and looked up
    // afterwards.
    QHash<ConfigurationItem*, ExtQVariant> classesByItem;
    QStringList nodeNames; // first-occurrence order
    QHash<QString, ExtQVariant> dataObjects;
    for (const DeviceTableRowPtr& row : table.rows()) {
        if (use >= 0 && isFalse(row->value(use)))
            continue;
        const QString name = row->valueByName(QStringLiteral("name")).scalarText();

        // A row without an owner row gets no classes: its type is basic.
        const ExtQVariant* classes = &ExtQVariant::sharedEmpty();
        if (ConfigurationItem* owner = ownerRowItem(*row)) {
            auto cached = classesByItem.find(owner);
            if (cached == classesByItem.end())
                cached = classesByItem.insert(owner, owner->getTableClasses(true, true));
            // The pointer leads into the hash and is used only within this pass of the loop,
            // before another insert.
            classes = &cached.value();
        }

        // Without a "_conf" column the node name is empty, and all such rows gather under one
        // node.
        const QString nodeName = logicalNodeName(conf >= 0 ? row->value(conf).scalarText() : QString());
        ExtQVariant entry;
        entry[QStringLiteral("name")] = ExtQVariant(name);
        entry[QStringLiteral("_ids")] = integerList(row->resolveIds(QString()));
        entry[QStringLiteral("logicNode")] = ExtQVariant(nodeName);
        entry[QStringLiteral("rw")] = ExtQVariant(row->accessMode());
        signalList.append(entry);

        ExtQVariant dataObject;
        buildDataObject(row->typeName(), name, false, dataObject, *classes);
        // The first row of a node fixes its place in nodeNames, because the hash keeps no order of
        // its own.
        if (!dataObjects.contains(nodeName)) {
            nodeNames.append(nodeName);
            dataObjects[nodeName].makeList();
        }
        dataObjects[nodeName].append(dataObject);
    }
    if (nodeNames.isEmpty())
        return signalList;

    ExtQVariant logicNodes;
    // Turns each group into an LN node whose children are its data objects in table order.
    for (const QString& nodeName : qAsConst(nodeNames)) {
        ExtQVariant node;
        node[kType] = ExtQVariant(QStringLiteral("LN"));
        node[kNameString] = ExtQVariant(nodeName);
        node[kChildren] = dataObjects.value(nodeName);
        logicNodes.append(node);
    }
    params[QStringLiteral("logicNodes")] = logicNodes;
    return signalList;
}
