#pragma once

// The type map of a symbol table: lower-cased type name to a shared
// description, always starting with the fourteen built-in types.

#include <QMap>
#include <QString>

#include <memory>

class TypeDef;

namespace AST {
struct type;
}

class TypeMap : public QMap<QString, std::shared_ptr<TypeDef>>
{
public:
    // Holds the built-ins from the start.
    TypeMap();

    // Creates the built-ins in their fixed order, replacing entries of the same name.
    void addBuiltinTypes();
    // Releases every entry and starts again with the built-ins only.
    void reset();
    // Refills the built-ins when the map was found empty.
    TypeMap& builtins();

    // Key of the first entry (in key order) with def's code and exactly its
    // name; empty when none.
    QString registeredName(const TypeDef* def) const;

    // The syntax-tree type of a description. A structure is spelled out as a
    // class when full is set (and as an array's element), else referred to by
    // its registered name. Pointers give the empty type.
    AST::type typeDefToAst(const TypeDef* def, bool full) const;
};

// The syntax-tree type naming a type.
AST::type simpleTypeAst(const QString& name);
// array[low..high] of element.
AST::type arrayTypeAst(qint64 low, qint64 high, const AST::type& element);
