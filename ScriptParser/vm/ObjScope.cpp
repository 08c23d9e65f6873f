/*
 * Keeps the symbols of one scope in declaration order, with a hash from lower-cased name to list
 * position for lookup. Positions stay valid because objects are only appended or all removed
 * together. Ownership runs through m_children, while m_parent only links lookups, so the two trees
 * may differ.
 */
#include "vm/ObjScope.h"

#include "vm/SymbolObjects.h"

#include <climits>

ObjScope::ObjScope(ObjScope* parent)
    : m_parent(parent)
{
}

ObjScope::~ObjScope()
{
    clearObjects();
    for (ObjScope* child : m_children)
        delete child;
    m_children.clear();
}

int ObjScope::depth() const
{
    int links = 0;
    for (const ObjScope* scope = m_parent; scope; scope = scope->m_parent)
        ++links;
    return links;
}

NamedObj* ObjScope::find(const QString& name, int kind) const
{
    const int position = m_index.value(name.toLower(), -1);
    // An unknown name gives position -1, for which QList::value returns null.
    NamedObj* object = m_objects.value(position, nullptr);
    if (!object)
        return nullptr;
    if (kind != 0 && object->kind() != kind)
        return nullptr;
    return object;
}

VarObj* ObjScope::addVariable(std::unique_ptr<VarObj> variable)
{
    if (!variable)
        return nullptr;
    // The frame size saturates rather than wrapping on absurd sizes.
    const qint64 grown = qint64(m_size) + variable->size();
    m_size = grown > INT_MAX ? INT_MAX : (grown < INT_MIN ? INT_MIN : int(grown));
    // The raw pointer is taken before the move empties the unique_ptr.
    VarObj* added = variable.get();
    addObject(std::move(variable));
    return added;
}

NamedObj* ObjScope::addObject(std::unique_ptr<NamedObj> object)
{
    if (!object)
        return nullptr;
    NamedObj* added = object.release();
    // The size before the append is the new object's position. A repeated name points the index at
    // the newer object; the older one stays owned and listed.
    m_index.insert(added->lowerName(), m_objects.size());
    m_objects.append(added);
    return added;
}

ObjScope* ObjScope::createChild(ObjScope* lookupParent)
{
    // This scope owns the child even when lookups from it continue elsewhere.
    auto* child = new ObjScope(lookupParent ? lookupParent : this);
    m_children.append(child);
    return child;
}

void ObjScope::clearObjects(bool withChildren)
{
    if (withChildren) {
        for (ObjScope* child : qAsConst(m_children))
            child->clearObjects(true);
    }
    // The scope is emptied before the deletes run, so it never lists a freed object.
    const QList<NamedObj*> objects = m_objects;
    m_objects.clear();
    m_index.clear();
    m_size = 0;
    for (NamedObj* object : objects)
        delete object;
}

QList<VarObj*> ObjScope::externals() const
{
    QList<VarObj*> found;
    for (NamedObj* object : m_objects) {
        if (object->kind() != NamedObj::Variable || !object->isExternal())
            continue;
        if (auto* variable = dynamic_cast<VarObj*>(object))
            found.append(variable);
    }
    return found;
}

QStringList ObjScope::names() const
{
    QStringList found;
    for (const NamedObj* object : m_objects)
        found.append(object->name());
    return found;
}

QStringList ObjScope::functionNames() const
{
    QStringList found;
    for (const NamedObj* object : m_objects) {
        if (object->kind() == NamedObj::Routine)
            found.append(object->name());
    }
    return found;
}
