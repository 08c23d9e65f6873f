#pragma once

// One node of the runtime value tree of a compiled script: a variable, a
// structure field or an array element, with its type name and value.

#include "ScriptVariant.h"

#include <QList>
#include <QString>

#include <vector>

class TypeDef;

class RuntimeNode
{
public:
    // Does not append itself to parent's children: the caller does.
    explicit RuntimeNode(RuntimeNode* parent = nullptr);
    RuntimeNode(const RuntimeNode&) = delete;
    RuntimeNode& operator=(const RuntimeNode&) = delete;
    ~RuntimeNode(); // deletes the subtree

    // Base type's fields first, then array elements "[i]" or fields ".name".
    void fillFromType(const TypeDef& type);
    // Replaces children and values by copies of other's; parent stays.
    void copyFrom(const RuntimeNode& other);
    // Same shape, names, types and hasValue; values take no part.
    bool equals(const RuntimeNode& other) const;
    // The access path, such as motor.speed[2].
    QString path() const;
    // Own value when hasValue, then each child's, in pre-order.
    void collectValues(std::vector<ScriptVariant*>& out);
    // Position among the parent's children; -1 without parent.
    int row() const;

    RuntimeNode* parent = nullptr; // not owned
    bool hasValue = false;
    QString name;
    QString typeName;
    QString valueText; // carried along by copies, not shown
    QList<RuntimeNode*> children; // owned
    // The leaf values of this subtree; the external registry may point at it.
    std::vector<ScriptVariant*> valueRefs;
    ScriptVariant value;
};
