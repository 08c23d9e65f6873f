#include "models/CommonTreeModel.h"

#include "items/ConfigurationItem.h"

#include <ExtQVariant.h>

#include <QDebug>
#include <QRegularExpression>

namespace {

QString memberText(const ExtQVariant& document, const char* key)
{
    return document.value(QLatin1String(key)).scalar.toString();
}

// Protocol ids of one family share the part before the first "-"
// ("modbus_m" and "modbus_m-template").
QString protocolFamily(const QString& protocol)
{
    return protocol.section(QLatin1Char('-'), 0, 0);
}

const QRegularExpression& numberedId()
{
    static const QRegularExpression pattern(QStringLiteral("\\A(\\D*)(\\d+)\\z"));
    return pattern;
}

} // namespace

QString CommonTreeModel::pastedId(const ConfigurationItem* parent, const QString& id)
{
    if (!parent)
        return QString();
    const QRegularExpressionMatch match = numberedId().match(id);
    if (!match.hasMatch())
        return parent->findChild(id) ? QString() : id;

    const QString prefix = match.captured(1);
    qulonglong highest = 0;
    for (const ConfigurationItem* child : parent->children()) {
        const QRegularExpressionMatch taken = numberedId().match(child->id());
        if (!taken.hasMatch() || taken.captured(1) != prefix)
            continue;
        bool ok = false;
        const qulonglong number = taken.captured(2).toULongLong(&ok);
        if (ok && number > highest)
            highest = number;
    }
    const QString result = prefix + QString::number(highest + 1);
    // Only a number past the counter's range can come back taken.
    return parent->findChild(result) ? QString() : result;
}

bool CommonTreeModel::pasteDocument(ConfigurationItem*& controllerOut, ConfigurationItem* target,
                                    const ExtQVariant& document)
{
    controllerOut = nullptr;
    if (document.kind != ExtQVariant::Map || document.memberMap.isEmpty())
        return false;

    const int kind = document.value(QStringLiteral("_config")).scalar.toInt();
    const QString protocol = memberText(document, "protocol");
    const QString documentId = memberText(document, "id");
    // The document itself may carry passwords: name it only.
    qDebug().noquote() << "data pasted:" << kind << documentId << protocol;

    const bool isTemplate = protocol == QLatin1String("logicNode-template")
        || (memberText(document, "device") == QLatin1String("_") && protocol != QLatin1String("logicNode"));

    ConfigurationItem* parent = target ? target : m_baseItem;
    if (!canInsertChild(parent, kind, isTemplate)) {
        parent = parent->parent();
        if (!parent || !canInsertChild(parent, kind, isTemplate))
            return false;
    }

    const int parentKind = parent->kind();
    if (parentKind >= ConfigurationItem::Protocol && parentKind <= ConfigurationItem::Device
        && protocolFamily(parent->value(QStringLiteral("protocol")).toString()) != protocolFamily(protocol))
        return false;

    const QString wantedId = kind == ConfigurationItem::Protocol ? protocol : documentId;
    QString newId;
    if (!wantedId.isEmpty()) {
        newId = pastedId(parent, wantedId);
        if (newId.isEmpty())
            return false;
    }

    ConfigurationItem* item = pasteItem(parent, document);
    if (!item)
        return false;
    controllerOut = parent->findParent(ConfigurationItem::Controller, true);
    // A document without an id keeps the id the definition derived.
    if (!newId.isEmpty())
        setData(indexFromItem(item, 0), newId, Qt::EditRole);
    // An id the model refused (or none at all) leaves the item unnamed or
    // named like a sibling, and the saved project would not load again.
    const QString finalId = item->id();
    bool clash = finalId.isEmpty();
    for (const ConfigurationItem* sibling : parent->children())
        clash = clash || (sibling != item && sibling->id() == finalId);
    if (clash) {
        removeRows(item->row(), 1, indexFromItem(parent));
        controllerOut = nullptr;
        return false;
    }
    return true;
}

ConfigurationItem* CommonTreeModel::pasteItem(ConfigurationItem* parent, const ExtQVariant& document)
{
    if (!parent)
        parent = m_baseItem;
    const int kind = document.value(QStringLiteral("_config")).scalar.toInt();
    QString name;
    if (kind == ConfigurationItem::GlobalDeclarations) {
        name = QStringLiteral("globalDeclarations");
    } else if (kind == ConfigurationItem::Controller) {
        name = memberText(document, "plc");
    } else {
        name = memberText(document, "protocol");
        if (name.isEmpty())
            name = parent->value(QStringLiteral("protocol")).toString();
    }
    // Without a definition name (a controller without its "plc" variant) the
    // item would have no fields, not even an id, and a project saved with it
    // would not load again; a controller marked as global declarations
    // would load as such.
    if (definitions && (name.isEmpty()
                        || (kind == ConfigurationItem::Controller && name == QLatin1String("globalDeclarations"))))
        return nullptr;
    if (memberText(document, "device") == QLatin1String("_") && name != QLatin1String("logicNode"))
        name += QStringLiteral("-confTpl");

    ConfigurationItem* item = insertItem(name, kind, parent);
    item->importFromVariant(document);
    // The loader tells global declarations from controllers by this mark.
    if (kind == ConfigurationItem::GlobalDeclarations)
        item->setValue(QStringLiteral("plc"), QStringLiteral("globalDeclarations"));
    if (!m_loading && columnCount() > 0)
        emit dataChanged(indexFromItem(item, 0), indexFromItem(item, columnCount() - 1));

    const ExtQVariant& children = document.value(QStringLiteral("children"));
    for (const ExtQVariant& child : children.itemList) {
        if (child.kind == ExtQVariant::Map)
            pasteItem(item, child);
    }
    return item;
}
