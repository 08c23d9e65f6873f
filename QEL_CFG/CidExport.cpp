/*
 * Builds an SCL document in memory from the configuration tree and returns its bytes.
 * findController() and findServer() locate the two items that document() takes. document() first
 * gathers type templates and logical nodes from the server's slave table, then writes the XML from
 * what it gathered. Both collections travel between the two steps in OrderedEntries, so the output
 * follows insertion order and not hash order. References to signal types pass through
 * typeReference(), which keeps them equal to the ids the templates are written under.
 */
#include "CidExport.h"

#include <ExtQVariant.h>
#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <params/ParamsModel.h>

#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QXmlStreamWriter>

namespace CidExport {

namespace {

const char* const kSclNamespace = "http://www.iec.ch/61850/2003/SCL";

// Base tag types and their SCL basic types, in the order they are written.
const QList<QPair<QString, QString>>& baseTypes()
{
    // Built on the first call and shared afterwards, so handing out a reference is fine. A type
    // added here is picked up by isBaseType(), typeReference() and the templates of document()
    // together.
    static const QList<QPair<QString, QString>> types = {
        {QStringLiteral("bool"), QStringLiteral("BOOLEAN")},
        {QStringLiteral("int8"), QStringLiteral("INT8")},
        {QStringLiteral("uint8"), QStringLiteral("INT8U")},
        {QStringLiteral("int16"), QStringLiteral("INT16")},
        {QStringLiteral("uint16"), QStringLiteral("INT16U")},
        {QStringLiteral("int32"), QStringLiteral("INT32")},
        {QStringLiteral("uint32"), QStringLiteral("INT32U")},
        {QStringLiteral("int64"), QStringLiteral("INT64")},
        {QStringLiteral("uint64"), QStringLiteral("INT64U")},
        {QStringLiteral("float32"), QStringLiteral("FLOAT32")},
        {QStringLiteral("float64"), QStringLiteral("FLOAT64")},
        {QStringLiteral("string"), QStringLiteral("VisString255")},
    };
    return types;
}

// Exact, case-sensitive comparison: "int8" is a base type, "INT8" is not and would be taken for a
// class name.
bool isBaseType(const QString& type)
{
    for (const auto& base : baseTypes()) {
        if (base.first == type)
            return true;
    }
    return false;
}

// One BDA element of a type template. With bType "Struct", type names another template; for a
// basic bType it stays empty.
struct Field
{
    QString name;
    QString bType;
    QString type;
    QString comment;
};

// One DO element of a logical node; type is the id of a template, already passed through
// typeReference().
struct DataObject
{
    QString name;
    QString type;
};

// Entries keep the position of their first insertion; a later one replaces
// the content in place.
template <class T>
struct OrderedEntries
{
    QStringList order;
    QHash<QString, T> entries;

    // Inserts a default entry for an unknown key and records the key once in order, so even a
    // plain read through this operator adds to the output. The writing loops read entries.value()
    // instead. The reference points into the hash, so use it before the next insertion.
    T& operator[](const QString& key)
    {
        if (!entries.contains(key))
            order << key;
        return entries[key];
    }
};

// A missing item or one without parameters gives an empty text, which lets document() run with a
// null controller or server.
QString parameterText(const ConfigurationItem* item, const QString& id)
{
    ParamsModel* params = item ? item->paramsModel() : nullptr;
    return params ? params->value(id).toString() : QString();
}

// Walks from the row to its owner row, that row's table, the table's model and finally the item
// owning the model. A break at any step, or a model of another class, gives null; document() then
// takes no classes from the row but can still export it.
ConfigurationItem* ownerItemOf(const DeviceTableRow& row)
{
    const DeviceTableRowPtr owner = row.ownerRow();
    DeviceTable* table = owner ? owner->table() : nullptr;
    auto* model = table ? qobject_cast<DeviceTableModel*>(table->model) : nullptr;
    return model ? model->ownerItem() : nullptr;
}

// Turns the "fields" map of one class into template fields. They all become Struct references,
// base types included, because a base type has a template of its own here: a member of type
// "float32" refers to "TTag_float32", while a class name stays as it is.
QList<Field> classFields(const ExtQVariant& typeClass)
{
    QList<Field> fields;
    const ExtQVariant& members = typeClass.value(QStringLiteral("fields"));
    for (const QString& name : members.keys()) {
        const ExtQVariant& node = members.value(name);
        Field field;
        field.name = name;
        field.bType = QStringLiteral("Struct");
        // A member is either a map with its type under "type" or a bare scalar that is the type
        // itself; both forms are accepted.
        field.type = typeReference(node.contains(QStringLiteral("type"))
                                       ? node.value(QStringLiteral("type")).scalarText()
                                       : node.scalarText());
        field.comment = node.value(QStringLiteral("comment")).scalarText();
        fields << field;
    }
    return fields;
}

bool rowInUse(const DeviceTable& table, const DeviceTableRow& row)
{
    // A table without the "_use" column has no way to exclude a row, so its rows count as used.
    if (table.columnIndex(QStringLiteral("_use")) < 0)
        return true;
    const QVariant use = row.valueByName(QStringLiteral("_use")).scalar;
    // A cell never written holds the column's default, which is "in use".
    return !use.isValid() || use.toBool();
}

} // namespace

// Looks at direct children only; a controller nested deeper is not found.
ConfigurationItem* findController(ConfigurationItem* top)
{
    if (!top)
        return nullptr;
    for (ConfigurationItem* child : top->children()) {
        if (child->kind() == ConfigurationItem::Controller)
            return child;
    }
    return nullptr;
}

ConfigurationItem* findServer(ConfigurationItem* controller)
{
    if (!controller)
        return nullptr;
    for (ConfigurationItem* child : controller->children()) {
        if (child->kind() == ConfigurationItem::Device
            && child->value(QStringLiteral("protocol")).toString() == QLatin1String("IEC61850_s"))
            return child;
        // Descends before trying the next sibling, so a match nested under an earlier child wins
        // over a later direct child. Children of any kind are searched, not just devices.
        if (ConfigurationItem* below = findServer(child))
            return below;
    }
    return nullptr;
}

// Must build the same name as the keys document() gives the base templates, or the references in
// the output would point to no template.
QString typeReference(const QString& type)
{
    return isBaseType(type) ? QStringLiteral("TTag_") + type : type;
}

QString nodePrefix(const QString& binding)
{
    // Skipping empty parts means a leading "/" does not count as the first piece. "/A/B/C%1/D"
    // splits into A, B, C%1 and D; without A the join is "B_C%1_D", and the cut leaves "B_C". An
    // empty binding or a single piece gives an empty prefix.
    QStringList pieces = binding.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        pieces.removeFirst();
    QString prefix = pieces.join(QLatin1Char('_'));
    const int percent = prefix.indexOf(QLatin1Char('%'));
    if (percent >= 0)
        prefix.truncate(percent);
    return prefix;
}

// A null server, or one without a slave table, still yields a complete document: the names are
// empty, there are no LN elements, and the templates of the base types are written.
QByteArray document(ConfigurationItem* controller, ConfigurationItem* server)
{
    const QString ip = parameterText(controller, QStringLiteral("ip"));
    const QString modelName = parameterText(server, QStringLiteral("modelName"));
    const QString deviceName = parameterText(server, QStringLiteral("deviceName"));

    // Base templates go in first and therefore lead the DataTypeTemplates section. Each wraps its
    // basic type as stVal beside a quality and a timestamp.
    OrderedEntries<QList<Field>> types;
    for (const auto& base : baseTypes()) {
        types[QStringLiteral("TTag_") + base.first] = {
            {QStringLiteral("stVal"), base.second, QString(), QString()},
            {QStringLiteral("q"), QStringLiteral("Quality"), QString(), QString()},
            {QStringLiteral("t"), QStringLiteral("Timestamp"), QString(), QString()},
        };
    }

    OrderedEntries<QList<DataObject>> nodes;
    // Many rows usually share one source device; this makes sure its classes are requested once
    // per document.
    QHash<const ConfigurationItem*, bool> ownersSeen;
    DeviceTableModel* slave = server ? server->tableModel(TreeItemConfig::Slave) : nullptr;
    if (slave) {
        const DeviceTable& table = slave->table;
        for (const DeviceTableRowPtr& row : table.rows()) {
            // Runs before the use check on purpose of order: a row out of use still brings in its
            // owner's classes. A class name met again under another owner takes the later fields
            // but keeps its first position.
            if (ConfigurationItem* owner = ownerItemOf(*row)) {
                if (!ownersSeen.contains(owner)) {
                    ownersSeen.insert(owner, true);
                    const ExtQVariant classes = owner->getTableClasses(true, true);
                    for (const QString& name : classes.keys())
                        types[name] = classFields(classes.value(name));
                }
            }
            if (!rowInUse(table, *row))
                continue;
            const QString prefix = nodePrefix(row->valueByName(QStringLiteral("_conf")).scalarText());
            // Rows with the same prefix collect in one logical node, in table order, even when
            // other rows stand between them.
            nodes[prefix].append({row->valueByName(QStringLiteral("name")).scalarText(),
                                  typeReference(row->typeName())});
        }
    }

    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("SCL"));
    // Has to follow the SCL start element directly, since the writer attaches the declaration to
    // the element that is still open for attributes.
    xml.writeDefaultNamespace(QString::fromLatin1(kSclNamespace));

    xml.writeStartElement(QStringLiteral("SubNetwork"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("Ethernet network"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("8-MMS"));
    xml.writeStartElement(QStringLiteral("ConnectedAP"));
    xml.writeAttribute(QStringLiteral("iedName"), deviceName);
    xml.writeAttribute(QStringLiteral("apName"), modelName);
    xml.writeStartElement(QStringLiteral("Address"));
    xml.writeStartElement(QStringLiteral("P"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("IP"));
    xml.writeCharacters(ip);
    xml.writeEndElement(); // P
    xml.writeEndElement(); // Address
    xml.writeEndElement(); // ConnectedAP
    xml.writeEndElement(); // SubNetwork

    xml.writeStartElement(QStringLiteral("IED"));
    xml.writeAttribute(QStringLiteral("name"), deviceName);
    xml.writeStartElement(QStringLiteral("AccessPoint"));
    xml.writeAttribute(QStringLiteral("name"), modelName);
    xml.writeStartElement(QStringLiteral("Server"));
    xml.writeStartElement(QStringLiteral("LDevice"));
    // Iterates order, because QHash gives no dependable sequence and the same configuration should
    // produce the same file.
    for (const QString& prefix : nodes.order) {
        xml.writeStartElement(QStringLiteral("LN"));
        xml.writeAttribute(QStringLiteral("lnType"), QString());
        xml.writeAttribute(QStringLiteral("inst"), QString());
        xml.writeAttribute(QStringLiteral("prefix"), prefix);
        for (const DataObject& object : nodes.entries.value(prefix)) {
            // An empty element takes the attributes written next and closes itself, so it has no
            // matching writeEndElement(); adding one would close the LN early.
            xml.writeEmptyElement(QStringLiteral("DO"));
            xml.writeAttribute(QStringLiteral("name"), object.name);
            xml.writeAttribute(QStringLiteral("bType"), QStringLiteral("Struct"));
            xml.writeAttribute(QStringLiteral("type"), object.type);
        }
        xml.writeEndElement(); // LN
    }
    xml.writeEndElement(); // LDevice
    xml.writeEndElement(); // Server
    xml.writeEndElement(); // AccessPoint
    xml.writeEndElement(); // IED

    xml.writeStartElement(QStringLiteral("DataTypeTemplates"));
    // Written after the rows were gathered, so the templates cover the base types and the classes
    // of the owners found.
    for (const QString& name : types.order) {
        xml.writeStartElement(QStringLiteral("LNodeType"));
        xml.writeAttribute(QStringLiteral("id"), name);
        xml.writeAttribute(QStringLiteral("desc"), QString());
        for (const Field& field : types.entries.value(name)) {
            xml.writeEmptyElement(QStringLiteral("BDA"));
            xml.writeAttribute(QStringLiteral("name"), field.name);
            xml.writeAttribute(QStringLiteral("desc"), field.comment);
            xml.writeAttribute(QStringLiteral("bType"), field.bType);
            xml.writeAttribute(QStringLiteral("type"), field.type);
            xml.writeAttribute(QStringLiteral("fc"), QStringLiteral("SP"));
        }
        xml.writeEndElement(); // LNodeType
    }
    xml.writeEndElement(); // DataTypeTemplates

    xml.writeEndElement(); // SCL
    xml.writeEndDocument();
    return out;
}

} // namespace CidExport
