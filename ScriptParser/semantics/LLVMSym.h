#pragma once

// Named values of the native back end's compile context: variables and other
// symbols (LLVMSym) and routines (LLVMSymFunc). A scope block holds them by
// shared pointer under their lower-cased name.

#include "ExtQVariant.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

namespace llvm {
class Function;
class Value;
} // namespace llvm

class LLVMScopeBlock;
class TypeDef;

class LLVMSym
{
public:
    LLVMSym() = default;
    explicit LLVMSym(const QByteArray& name, TypeDef* type = nullptr) : name(name), type(type) {}
    LLVMSym(const LLVMSym&) = default;
    LLVMSym& operator=(const LLVMSym&) = default;
    virtual ~LLVMSym();

    // A plain symbol reads nothing and writes an empty tree.
    virtual void read(const ExtQVariant& tree);
    virtual ExtQVariant write() const;

    LLVMScopeBlock* scope() const { return m_scope; }
    void setScope(LLVMScopeBlock* block) { m_scope = block; }

    QByteArray name;      // lower case once declared
    QByteArray extraName; // kept for the native back end
    qint32 address = 0;
    TypeDef* type = nullptr; // not owned
    // The native back end's storage: the address of a variable or parameter
    // (of a text: its character block); null for other symbols. Not owned.
    llvm::Value* storage = nullptr;
    QStringList texts;
    bool declaresType = false; // the class or structure type it declares is registered
    bool isConst = false;
    quint8 flag2 = 0; // set by the native back end, only copied here
    quint8 flag3 = 0;
    // Types read from a document for this symbol; copies share them.
    std::vector<std::shared_ptr<TypeDef>> ownedTypes;

protected:
    TypeDef* keepType(std::unique_ptr<TypeDef> def);

private:
    LLVMScopeBlock* m_scope = nullptr; // not owned
};

struct LLVMSymArg
{
    QByteArray name;
    bool isRef = false;
    TypeDef* type = nullptr; // not owned
};

class LLVMSymFunc : public LLVMSym
{
public:
    LLVMSymFunc() = default;
    explicit LLVMSymFunc(const QByteArray& name, TypeDef* type = nullptr) : LLVMSym(name, type) {}
    ~LLVMSymFunc() override;

    // "ident", "ret_type", "arg" [{type tree, "ident", "is_ref"}].
    void read(const ExtQVariant& tree) override;
    // "ret_type" and "arg"; the caller adds "ident".
    ExtQVariant write() const override;

    // owner@name for a method, else name; lower case.
    QByteArray qualifiedName() const;

    std::vector<LLVMSymArg> args;
    llvm::Function* function = nullptr; // not owned
    QByteArray owner;                   // class of a method, else empty
    qint32 extra = 0;                   // kept for the native back end
};
