/*
 * Lets tests insert items without the real configuration tree by answering from a fixed table
 * which kind may stand under which parent, once the parent's own child limit is checked.
 */
#pragma once

#include <definitions/TreeItemConfig.h>
#include <items/ConfigurationItem.h>
#include <models/CommonTreeModel.h>

// A tree model with the configuration tree's insertion rules, for tests
// and fuzzing of insertions and pastes.
class InsertionRuleTreeModel : public CommonTreeModel
{
public:
    InsertionRuleTreeModel() : CommonTreeModel(nullptr) {}

    bool canInsertChild(ConfigurationItem* parent, int kind, bool isTemplate) override
    {
        if (!parent)
            return false;
        const TreeItemConfig* definition = parent->definition();
        // A limit of -1 means unlimited. With a limit of 2 a third child is refused before its
        // kind is looked at.
        if (definition && definition->limit != -1 && parent->childCount() >= definition->limit)
            return false;
        switch (parent->kind()) {
        case 0:
            return kind == 1 || kind == 8;
        case 1:
            return kind == 2 || kind == 6;
        case 2:
            return kind == 3;
        case 3:
            return kind == 4 && !isTemplate;
        case 4:
            return kind == 5;
        case 6:
            return kind == 6;
        case 8:
            return kind == 9;
        default:
            return false;
        }
    }
};
