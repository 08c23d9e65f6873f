#pragma once

// The chain of elements one primary walks through while its accessors are
// lowered: a name, then members, elements and call results, each with the
// symbol, type and value (an address) it stands for.

#include <QString>

#include <boost/shared_ptr.hpp>

#include <list>
#include <vector>

namespace llvm {
class Function;
class Value;
} // namespace llvm

class LLVMSym;
class TypeDef;

struct CurrentAccess
{
    LLVMSym* symbol = nullptr;    // not owned; null for members, elements, call results
    QString name;                 // "@@@index" for an element, "callexpr" for a call result
    TypeDef* type = nullptr;      // not owned
    llvm::Value* value = nullptr; // null while no code is emitted
};

class AccessChain
{
public:
    static const char* const IndexName;
    static const char* const CallName;

    // A new element {no symbol, name, no type, no value}, made current.
    void push(const QString& name);
    // The current element takes the symbol, its type and its storage.
    void setSymbol(LLVMSym* symbol);
    void setType(TypeDef* type);
    void setValue(llvm::Value* value);

    QString currentName() const;
    LLVMSym* currentSymbol() const;
    TypeDef* currentType() const;
    llvm::Value* currentValue() const;

    void markBuiltinCall() { m_builtinPending = true; }
    bool builtinCallPending() const { return m_builtinPending; }

    // Remembers current and moves to the owner of the last element.
    void stepBack();
    // Remembers current; finds the nearest element before the last one that
    // is not an array element, writes its name to name and makes its owner
    // current. False when that element is the first one or the chain has a
    // single element.
    bool stepBackOverIndexes(QString& name);
    void restore();
    // False when a routine is named without a call following it, or a call
    // result follows something that is not a routine.
    bool callsComplete() const;

    int size() const { return int(m_elements.size()); }
    const std::list<boost::shared_ptr<CurrentAccess>>& elements() const { return m_elements; }

    QString builtinName;
    std::vector<llvm::Value*> builtinArguments;
    llvm::Function* runtimeFunction = nullptr; // not owned

private:
    boost::shared_ptr<CurrentAccess> m_current;
    boost::shared_ptr<CurrentAccess> m_saved;
    bool m_builtinPending = false;
    std::list<boost::shared_ptr<CurrentAccess>> m_elements;
};
