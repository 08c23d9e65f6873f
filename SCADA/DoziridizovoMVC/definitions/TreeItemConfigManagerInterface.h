#pragma once

#include <QList>
#include <QString>

class TreeItemConfig;

// The registry of item-kind definitions as the models and the definitions
// see it. Every definition constructed with a registry registers itself,
// and the registry owns it from then on.
class TreeItemConfigManagerInterface
{
public:
    // Definition registered under kind and name; the kind's default (empty
    // name) definition, or the root definition, when there is none. Never null.
    virtual TreeItemConfig* configFor(int kind, const QString& name) = 0;
    // Every definition registered under the kind, in name order.
    virtual QList<TreeItemConfig*> configsOf(int kind) = 0;
    // Takes ownership of a new definition.
    virtual void registerConfig(TreeItemConfig* config) = 0;

protected:
    ~TreeItemConfigManagerInterface() = default;
};
