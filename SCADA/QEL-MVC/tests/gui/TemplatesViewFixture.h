/*
 * Gives each test a fresh templates model and a view showing it, filled with the protocol
 * definitions of the manager that the base fixture provides. Tests reach an item through
 * protocolNode(), make it current with select() and read results back as plain string lists
 * through templateIds() and masterRows().
 */
#pragma once

// A templates view over a template model with the shipped protocol nodes.

#include "../ShippedManager.h"
#include "ItemTreeTestSupport.h"

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/DeviceTableModel.h>
#include <models/TreeModelTemplates.h>
#include <opc/OPCBrowser.h>
#include <registry/TreeItemConfigManager.h>
#include <views/TreeViewTemplates.h>

#include <QItemSelectionModel>
#include <QList>
#include <QPair>
#include <QStringList>

#include <memory>

class TemplatesViewTest : public ShippedManagerTest
{
protected:
    void SetUp() override
    {
        model = std::make_unique<TreeModelTemplates>(nullptr, nullptr);
        model->definitions = manager->itemConfigManager();
        model->columnTitles = QStringList{QStringLiteral("id"), QStringLiteral("title")};
        model->addProtocols(manager->protocolDefinitions());
        view = std::make_unique<TreeViewTemplates>();
        view->setModel(model.get());
        view->resize(400, 600);
    }

    void TearDown() override
    {
        // The view holds a plain pointer to the model, so it has to go first.
        view.reset();
        model.reset();
    }

    ConfigurationItem* protocolNode(const QString& id) const { return model->baseItem()->findChild(id); }

    void select(ConfigurationItem* item)
    {
        const QModelIndex index = view->indexOfItem(item);
        // ClearAndSelect moves the current index and the selection together, so no earlier
        // selection is left beside the new item.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

    QStringList templateIds(const QString& protocol) const { return childIds(protocolNode(protocol)); }

    // The "name" and "comment" cells of every row of the template's master
    // table, as "<name> | <comment>".
    static QStringList masterRows(ConfigurationItem* item)
    {
        QStringList rows;
        // A null item, an item without a master table and a table without a definition all give an
        // empty list, so a test can compare the result without checking first.
        DeviceTableModel* table = item ? item->tableModel(TreeItemConfig::Master) : nullptr;
        if (!table || !table->tableDefinition())
            return rows;
        const TreeItemConfig* definition = table->tableDefinition();
        // fieldIndex() counts fields of the definition, whereas index() below wants a column of
        // the model; visibleColumn() translates between them.
        const int name = table->visibleColumn(definition->fieldIndex(QStringLiteral("name")));
        const int comment = table->visibleColumn(definition->fieldIndex(QStringLiteral("comment")));
        for (int row = 0; row < table->rowCount(); ++row)
            rows.append(table->index(row, name).data(Qt::EditRole).toString() + QStringLiteral(" | ")
                        + table->index(row, comment).data(Qt::EditRole).toString());
        return rows;
    }

    std::unique_ptr<TreeModelTemplates> model;
    std::unique_ptr<TreeViewTemplates> view;
};
