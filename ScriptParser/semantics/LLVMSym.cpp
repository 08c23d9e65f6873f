/*
 * Converts routine signatures between symbols and variant trees. Types that read creates go
 * through keepType into ownedTypes, so the raw type pointers in the symbol and its arguments stay
 * valid as long as the symbol or a copy of it lives. A plain symbol takes no part in this.
 */
#include "semantics/LLVMSym.h"

#include "semantics/NameCase.h"
#include "types/TypeDef.h"

LLVMSym::~LLVMSym() = default;

void LLVMSym::read(const ExtQVariant&) {}

ExtQVariant LLVMSym::write() const
{
    return ExtQVariant();
}

TypeDef* LLVMSym::keepType(std::unique_ptr<TypeDef> def)
{
    if (!def)
        return nullptr;
    ownedTypes.push_back(std::shared_ptr<TypeDef>(def.release()));
    return ownedTypes.back().get();
}

LLVMSymFunc::~LLVMSymFunc() = default;

void LLVMSymFunc::read(const ExtQVariant& tree)
{
    name = tree.value(QStringLiteral("ident")).scalarText().toUtf8();
    type = keepType(TypeDef::readTree(tree.value(QStringLiteral("ret_type"))));
    const ExtQVariant& list = tree.value(QStringLiteral("arg"));
    // A routine without an argument list is complete here, with its name and return type set.
    if (list.kind != ExtQVariant::List)
        return;
    for (const ExtQVariant& item : list.itemList) {
        LLVMSymArg arg;
        arg.name = item.value(QStringLiteral("ident")).scalarText().toUtf8();
        arg.type = keepType(TypeDef::readTree(item));
        arg.isRef = item.value(QStringLiteral("is_ref")).scalar.toBool();
        // Arguments are added without clearing the old ones, so reading twice into one symbol
        // would double them.
        args.push_back(arg);
    }
}

ExtQVariant LLVMSymFunc::write() const
{
    ExtQVariant tree;
    tree.makeMap();
    if (type)
        tree[QStringLiteral("ret_type")] = type->writeTree();
    for (const LLVMSymArg& arg : args) {
        ExtQVariant item = arg.type ? arg.type->writeTree() : ExtQVariant();
        item[QStringLiteral("ident")] = QString::fromUtf8(arg.name);
        item[QStringLiteral("is_ref")] = arg.isRef ? QStringLiteral("1") : QStringLiteral("0");
        tree[QStringLiteral("arg")].append(item);
    }
    return tree;
}

QByteArray LLVMSymFunc::qualifiedName() const
{
    return lowerName(owner.isEmpty() ? name : owner + '@' + name);
}
