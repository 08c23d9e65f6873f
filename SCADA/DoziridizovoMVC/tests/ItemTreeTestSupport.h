#pragma once

#include "definitions/TreeItemConfig.h"
#include "definitions/TreeItemConfigField.h"
#include "items/ConfigurationItem.h"
#include "models/CommonTreeModel.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

// A field with an id, a default and a group; further keys set by the caller.
inline TreeItemConfigField makeField(const QString& id, const QVariant& defaultValue = QVariant(),
                                     const QString& group = QStringLiteral("main"))
{
    TreeItemConfigField field;
    field.id = id;
    field.title = id; // as the loader gives an untitled field
    field.type = QStringLiteral("string");
    field.defaultValue = defaultValue;
    field.group = group;
    return field;
}

// A parameter field, with further keys set by adjust.
inline TreeItemConfigField makeParam(const QString& id, const QVariant& defaultValue, const QString& group,
                                     const std::function<void(TreeItemConfigField&)>& adjust = {})
{
    TreeItemConfigField field = makeField(id, defaultValue, group);
    if (adjust)
        adjust(field);
    return field;
}

// Free-standing definitions for item-tree tests; owns what it builds.
class DefinitionSet
{
public:
    TreeItemConfig* kind(int kindNumber, const QStringList& tableTypes = {})
    {
        TreeItemConfig* definition = make(kindNumber);
        definition->appendField(makeField(QStringLiteral("id")));
        definition->appendField(makeField(QStringLiteral("title")));
        definition->appendField(makeField(QStringLiteral("protocol")));
        for (const QString& type : tableTypes) {
            TreeItemConfig* table = make(TreeItemConfig::KindNone);
            table->tableType = type.toInt();
            table->appendField(makeField(QStringLiteral("name")));
            table->appendField(makeField(QStringLiteral("_use"), true));
            definition->tables.insert(type.toInt(), table);
            definition->tableTypes.insert(type.toInt());
        }
        return definition;
    }

    TreeItemConfig* make(int kindNumber)
    {
        owned.push_back(std::make_unique<TreeItemConfig>(kindNumber, nullptr));
        return owned.back().get();
    }

private:
    std::vector<std::unique_ptr<TreeItemConfig>> owned;
};

// Appends a child with the definition, id and title, its tables created.
inline ConfigurationItem* addItem(ConfigurationItem* parent, TreeItemConfig* definition, const QString& id)
{
    auto* item = new ConfigurationItem(parent);
    item->setDefinition(definition);
    item->setValue(QStringLiteral("id"), id);
    item->setValue(QStringLiteral("title"), id.toUpper());
    parent->appendChild(item);
    item->initParams(ExtQVariant());
    item->initTables(ExtQVariant());
    return item;
}

// The ids of the item's children, in order; none for a null item.
inline QStringList childIds(const ConfigurationItem* parent)
{
    QStringList ids;
    if (parent) {
        for (const ConfigurationItem* child : parent->children())
            ids << child->id();
    }
    return ids;
}
