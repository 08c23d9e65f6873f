#pragma once

// A project with one controller whose tag list has N rows "dev<d>#s<i>" with the unique
// numbers 1..N, as the live tag list is bound to it.

#include "ItemTreeTestSupport.h"

#include <models/MessageListModel.h>
#include <models/TagListModel.h>
#include <models/UniqueIdPool.h>
#include <tables/DeviceTable.h>
#include <tables/DeviceTableRow.h>

#include <ExtQVariant.h>

#include <QStringList>

class LiveProject
{
public:
    explicit LiveProject(int rows)
    {
        m_model.registerAttachedFactory(QStringLiteral("TagListModel"), [this](ConfigurationItem*) -> QObject* {
            return new TagListModel(true, &m_pool, nullptr);
        });
        m_model.registerAttachedFactory(QStringLiteral("MessageListModel"), [this](ConfigurationItem*) -> QObject* {
            return new MessageListModel(&m_pool);
        });
        m_controller = addItem(m_model.baseItem(), m_definitions.kind(TreeItemConfig::KindController), "plc1");
        DeviceTable* table = tags()->deviceTable();
        for (int i = 0; i < rows; ++i) {
            DeviceTableRowPtr row = table->insertRow(-1);
            // a hundred tags a device, as a controller's devices have
            row->setValueByName(QStringLiteral("id_device"), ExtQVariant(QStringLiteral("dev%1").arg(i / 100)));
            row->setValueByName(QStringLiteral("id_signal"), ExtQVariant(QStringLiteral("s%1").arg(i)));
        }
        // The pool numbers a key when it is first asked, from its counter: ask in table order
        // from 1 on.
        m_pool.uniqueAutoIncrementTag = 1;
        for (int i = 0; i < rows; ++i)
            table->row(i)->valueByName(QStringLiteral("unique"));
    }

    ConfigurationItem* controller() const { return m_controller; }
    TagListModel* tags() const { return m_controller->attached<TagListModel>(); }
    MessageListModel* messages() const { return m_controller->attached<MessageListModel>(); }
    int rowCount() const { return tags()->deviceTable()->rowCount(); }
    // The gRPC value column, in the table and in the model.
    int valueColumn() const { return tags()->deviceTable()->columnIndex(QStringLiteral("tagsync_value")); }

    // The rows' unique cells are 1..N in table order, the numbers the fake's flood sends.
    bool uniquesInOrder() const
    {
        DeviceTable* table = tags()->deviceTable();
        for (int i = 0; i < table->rowCount(); ++i) {
            if (table->row(i)->valueByName(QStringLiteral("unique")).toVariant().toInt() != i + 1)
                return false;
        }
        return table->rowCount() > 0;
    }

    // Empties the columns the live sources write, as the start of monitoring does.
    void clearLiveColumns()
    {
        tags()->deviceTable()->clearColumns(
            {QStringLiteral("tagsync_type"), QStringLiteral("tagsync_status"), QStringLiteral("tagsync_value"),
             QStringLiteral("tagsync_time"), QStringLiteral("tagsync_manual_value"),
             QStringLiteral("protocol_104_type"), QStringLiteral("protocol_104_quality"),
             QStringLiteral("protocol_104_time"), QStringLiteral("protocol_104_value")});
    }

private:
    // The tree model deletes the items, which delete their attached models: the pool outlives both.
    class TreeModel : public CommonTreeModel
    {
    public:
        TreeModel() : CommonTreeModel(nullptr) {}
    };

    UniqueIdPool m_pool;
    DefinitionSet m_definitions;
    TreeModel m_model;
    ConfigurationItem* m_controller = nullptr;
};
