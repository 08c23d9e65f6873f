// Validation of one configuration item with its tables.
#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/DeviceTableModel.h"

#include <QCoreApplication>

bool ConfigurationItem::validate(ValidationNotices& issues, const DeviceTableRegistry& registryA,
                                 const DeviceTableRegistry& registryB, const DeviceTableRegistry& registryC,
                                 QStringList& messages)
{
    if ((m_parent && !m_parent->isEnabled(true)) || !m_enabled)
        return true;
    QList<ConfigurationItem*> items{this};
    if (kind() == Device)
        items.append(m_children);

    QSet<QString> referenced;
    if (m_templateItem) {
        if (const DeviceTableModel* bindings = m_templateItem->tableModel(TreeItemConfig::ScriptBinding))
            referenced.unite(bindings->usedBindings(true));
    }
    if (const DeviceTableModel* soft = tableModel(TreeItemConfig::Soft))
        referenced.unite(soft->usedBindings(true));

    bool result = true;
    for (int type = 0; type <= 10; ++type) {
        if (!tableModel(type))
            continue;
        UniqueKeyStore keys;
        for (ConfigurationItem* item : qAsConst(items)) {
            DeviceTableModel* model = item->tableModel(type);
            if (!model || model->table.rowCount() == 0)
                continue;
            if (!model->reValidate(keys, issues, item->tablePath(type), referenced, registryA, registryB, registryC)) {
                const QString text = QCoreApplication::translate("ConfigurationItem", "Table data is invalid.");
                messages.append(text);
                issues.append(ValidationNotice(text).setNode(item->idPath(0)));
                result = false;
            }
        }
    }

    const QString device = value(QStringLiteral("device")).toString();
    if (!device.isEmpty() && device != QLatin1String("_") && tableModel(TreeItemConfig::Master) && !m_templateItem) {
        const QString text = QCoreApplication::translate("ConfigurationItem", "Template %1 not found.")
                                 .arg(value(QStringLiteral("protocol")).toString() + QLatin1Char('/') + device);
        messages.append(text);
        issues.append(ValidationNotice(text).setNode(idPath(0)));
        result = false;
    }
    return result;
}
