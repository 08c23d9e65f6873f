// The validation pass over a configuration tree.
#include "definitions/TreeItemConfig.h"
#include "items/ConfigurationItem.h"
#include "models/CommonTreeModel.h"
#include "models/DeviceTableModel.h"
#include "params/ParamsModel.h"
#include "validation/TableValidation.h"
#include "validation/ValidationNotice.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("CommonTreeModel", text);
}

// Tables of one controller, by the id path of their item.
struct ControllerTables
{
    DeviceTableRegistry master;
    DeviceTableRegistry soft;
    DeviceTableRegistry external;
};

} // namespace

void CommonTreeModel::refreshStaleTypes()
{
    for (ConfigurationItem* controller : m_baseItem->children()) {
        if (controller->kind() == ConfigurationItem::Controller && !controller->typesCurrent()) {
            controller->setTypesCurrent(true);
            controller->refreshAllTypes();
        }
    }
}

bool CommonTreeModel::validate(QList<ValidationNotice>& notices)
{
    bool result = true;
    QList<ConfigurationItem*> items;
    m_baseItem->collectItems(items, 0);

    refreshStaleTypes();

    // Controllers' addresses.
    QMap<QString, QStringList> addresses;
    for (ConfigurationItem* controller : m_baseItem->children()) {
        if (controller->kind() != ConfigurationItem::Controller)
            continue;
        QStringList list;
        const ParamsModel* params = controller->paramsModel();
        int n = 0;
        for (const char* id : {"ip", "ip_alternative", "reservedIP", "reservedIP_alternative"}) {
            QString text = params ? params->value(QLatin1String(id)).toString() : QString();
            if (n++ > 0 && text == QLatin1String("0.0.0.0"))
                text.clear();
            list.append(text);
        }
        addresses.insert(controller->id().toLower(), list);
    }

    // Tables by controller.
    QHash<ConfigurationItem*, ControllerTables> tables;
    for (int kind : {ConfigurationItem::Device, ConfigurationItem::DeviceConfTemplate, ConfigurationItem::LogicNode}) {
        for (ConfigurationItem* item : qAsConst(items)) {
            if (item->kind() != kind)
                continue;
            ControllerTables& own = tables[item->findParent(ConfigurationItem::Controller, false)];
            const QString path = item->idPath(0);
            if (DeviceTableModel* model = item->tableModel(TreeItemConfig::Master))
                own.master.insert(path, &model->table);
            if (DeviceTableModel* model = item->tableModel(TreeItemConfig::Soft))
                own.soft.insert(path, &model->table);
            if (DeviceTableModel* model = item->tableModel(TreeItemConfig::SoftExternal))
                own.external.insert(QString(), &model->table);
        }
    }

    // Ids by parent.
    QHash<ConfigurationItem*, QHash<QString, int>> idCounts;
    for (ConfigurationItem* item : qAsConst(items))
        ++idCounts[item->parent()][item->id()];

    static const QRegularExpression idPattern(QStringLiteral("^[a-zA-Z][a-zA-Z0-9_-]{0,254}$"));
    QMap<QString, PortRegistry> registries;
    ParamsValidationPass paramsPass;
    for (ConfigurationItem* item : qAsConst(items)) {
        if (!item->ownEnabled() || (item->parent() && !item->parent()->isEnabled(true))) {
            item->setIssues(QStringList());
            continue;
        }
        if (item->kind() == ConfigurationItem::DeviceConfTemplate)
            continue;
        QStringList messages;
        auto finding = [&](const QString& text) {
            messages.append(text);
            notices.append(ValidationNotice(text).setNode(item->idPath(0)).setLevel(3));
            result = false;
        };
        const QString id = item->id();
        if (idCounts.value(item->parent()).value(id) >= 2)
            finding(tr("Id already used."));
        if (id.isEmpty() || !idPattern.match(id).hasMatch())
            finding(tr("Id must contains a-zA-Z0-9_"));
        ConfigurationItem* controller = item->findParent(ConfigurationItem::Controller, true);
        if (item->kind() == ConfigurationItem::Device || item->kind() == ConfigurationItem::LogicNode) {
            const ControllerTables own = tables.value(item->findParent(ConfigurationItem::Controller, false));
            if (!item->validate(notices, own.master, own.soft, own.external, messages))
                result = false;
        }
        if (ParamsModel* params = item->paramsModel()) {
            if (!params->validate(notices, registries, controller ? controller->id() : QString(), addresses,
                                 &paramsPass))
                finding(tr("Params data is invalid."));
        }
        item->setIssues(messages);
    }
    return result;
}
