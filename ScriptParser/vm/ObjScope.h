#pragma once

// A scope of the VM back end: owns the symbol objects declared in it, indexes
// them by lower-cased name, and owns the scopes created under it.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class NamedObj;
class VarObj;

class ObjScope
{
public:
    // parent: where a lookup continues; not owned.
    explicit ObjScope(ObjScope* parent = nullptr);
    ObjScope(const ObjScope&) = delete;
    ObjScope& operator=(const ObjScope&) = delete;
    // Deletes the objects in declaration order, then the child scopes.
    ~ObjScope();

    ObjScope* parent() const { return m_parent; }
    const QList<ObjScope*>& children() const { return m_children; }
    // Frame size: the sum of the sizes of the variables added.
    int size() const { return m_size; }
    const QList<NamedObj*>& objects() const { return m_objects; }
    // Number of parent links above this scope.
    int depth() const;

    // This scope only; kind 0 matches any kind.
    NamedObj* find(const QString& name, int kind = 0) const;
    // Takes ownership; the size grows by the variable's size.
    VarObj* addVariable(std::unique_ptr<VarObj> variable);
    // Takes ownership of a routine or class; the size stays.
    NamedObj* addObject(std::unique_ptr<NamedObj> object);
    // A new empty child owned by this scope, looking up in lookupParent (this scope when null).
    ObjScope* createChild(ObjScope* lookupParent = nullptr);
    // Deletes every object, empties the index, size 0; children stay, emptied
    // the same way when withChildren is set.
    void clearObjects(bool withChildren = false);

    QList<VarObj*> externals() const;
    QStringList names() const;
    QStringList functionNames() const;

private:
    ObjScope* m_parent = nullptr;  // not owned
    QList<ObjScope*> m_children;   // owned
    qint32 m_size = 0;
    QList<NamedObj*> m_objects;    // owned
    QHash<QString, int> m_index;   // lower-cased name -> position in m_objects
};
