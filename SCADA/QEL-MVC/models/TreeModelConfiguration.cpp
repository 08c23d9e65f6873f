/*
 * Builds the shared state of the configuration tree and states which item kinds may stand under
 * which parent. The constructor creates one pool of unique numbers and registers factories that
 * hand that same pool to the tag list and the message list attached to an item, so both work on
 * one set of numbers. Script notices are held back while the tree loads.
 */
#include "models/TreeModelConfiguration.h"

#include "models/MessageListModel.h"
#include "models/TagListModel.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/UniqueIdPool.h>

const char* const TreeModelConfiguration::ProjectFileName = "configuration.qelcfg-yaml";

TreeModelConfiguration::TreeModelConfiguration(PascalWrapperInitializer* initializer, TreeModelTemplates* templates,
                                               QObject* manager)
    : CommonTreeModel(initializer, manager)
    , m_templates(templates)
{
    modelType = 1;
    // The base deletes the pool.
    uniqueIdPool = new UniqueIdPool;
    // The model answers its own path changes: ConfIdPathChanged rewrites the device_id cells that
    // still hold the old path.
    connect(this, &CommonTreeModel::idPathChanged, this, &TreeModelConfiguration::ConfIdPathChanged);

    // The lambda captures this, so the pool is read when a list is made, not when the factory is
    // registered.
    registerAttachedFactory(QStringLiteral("TagListModel"), [this](ConfigurationItem*) -> QObject* {
        return new TagListModel(true, uniqueIdPool, nullptr);
    });
    registerAttachedFactory(QStringLiteral("MessageListModel"), [this](ConfigurationItem*) -> QObject* {
        return new MessageListModel(uniqueIdPool);
    });
    registerRawRecordFactory();
}

TreeModelConfiguration::~TreeModelConfiguration()
{
    clear();
}

void TreeModelConfiguration::notifyScriptChanged(const QString& id)
{
    if (!isLoading())
        emit scriptChanged(id);
}

bool TreeModelConfiguration::canInsertChild(ConfigurationItem* parent, int kind, bool isTemplate)
{
    // A null parent stands for the root.
    if (!parent)
        parent = baseItem();
    const TreeItemConfig* definition = parent->definition();
    // A negative limit means unlimited; with limit 2 a parent that has two children refuses a
    // third, whatever its kind.
    if (definition && definition->limit >= 0 && parent->childCount() >= definition->limit)
        return false;

    switch (parent->kind()) {
    case TreeItemConfig::KindNone:
        // Only the root: an item that fell back to the root definition takes nothing.
        return parent == baseItem()
            && (kind == TreeItemConfig::KindController || kind == TreeItemConfig::KindGlobalDeclarations);
    case TreeItemConfig::KindController:
        return kind == TreeItemConfig::KindProtocol || kind == TreeItemConfig::KindLogicNode;
    case TreeItemConfig::KindProtocol:
        return kind == TreeItemConfig::KindInterface;
    case TreeItemConfig::KindInterface:
        return kind == TreeItemConfig::KindDevice && !isTemplate;
    case TreeItemConfig::KindDevice:
        return kind == TreeItemConfig::KindDeviceConfTemplate;
    case TreeItemConfig::KindLogicNode:
        return kind == TreeItemConfig::KindLogicNode;
    case TreeItemConfig::KindGlobalDeclarations:
        return kind == TreeItemConfig::KindChannel;
    default:
        return false;
    }
}
