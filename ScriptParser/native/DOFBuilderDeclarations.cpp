// The class entries of a compiled module: the module's own classes with
// their methods, size and members under the target's data layout.

#include "native/DOFBuilderInternal.h"

#include "native/CodeGeneratorLLVM.h"
#include "runtime/CoreStandartLibrary.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "semantics/SymbolTable.h"
#include "types/TypeDef.h"

#include <ExtQVariant.h>

namespace {

// Builds the "classes" branch: one entry with methods, size and members for each class of the
// generator's class map that passes the filters. dofClassEntries() filters the map, has the type
// laid out for the target, then calls classFunctions() and memberEntries(), the latter reading the
// offsets and sizes of that layout. The symbol table must already hold the names this object
// exports, since classFunctions() keeps a method by looking it up there. Class, method and member
// names are written with the text hint.
ExtQVariant nameNode(const QString& name)
{
    ExtQVariant node(name);
    node.valueHint = 6; // "string": a name never turns into a number
    return node;
}

// The methods of className in its scope that the object exports, as
// writeGlobalDeclarations lists the outermost scope's routines.
ExtQVariant classFunctions(const LLVMSym& classSymbol, const QString& className, const SymbolTable& table)
{
    ExtQVariant list;
    // Made a list up front, so a class without methods gives an empty list and not a null node.
    list.makeList();
    const LLVMScopeBlock* scope = classSymbol.scope();
    if (!scope)
        return list;
    const CoreStandartLibrary& runtime = CoreStandartLibrary::shared();
    const LLVMScopeBlock::SymbolMap& functions = scope->functions();
    for (auto it = functions.constBegin(); it != functions.constEnd(); ++it) {
        const auto* function = dynamic_cast<const LLVMSymFunc*>(it.value().get());
        if (!function || function->declaresType)
            continue;
        // One type section's scope holds the methods of all its classes.
        if (QString::fromUtf8(function->owner).compare(className, Qt::CaseInsensitive) != 0)
            continue;
        const QString key = QString::fromUtf8(it.key());
        if (runtime.hasEntry(key.toStdString()))
            continue;
        // The lookup goes by qualified name; a method that is declared but not exported by the
        // object is left out.
        if (!table.exportNames().contains(QString::fromUtf8(function->qualifiedName())))
            continue;
        ExtQVariant item = function->write();
        item[QStringLiteral("ident")] = nameNode(key);
        list.append(item);
    }
    return list;
}

// The exact key wins; else the first key that matches without regard to case does, so member
// "count" finds "Count". A null node can mean no match or a stored null, which hasInitialiser()
// tells apart.
ExtQVariant initialiserOf(const TypeDef& type, const QString& member)
{
    auto exact = type.fieldInitDocs.constFind(member.toUtf8());
    if (exact != type.fieldInitDocs.constEnd())
        return exact.value();
    // Keys keep the source spelling, member names are lower case.
    for (auto it = type.fieldInitDocs.constBegin(); it != type.fieldInitDocs.constEnd(); ++it) {
        if (QString::fromUtf8(it.key()).compare(member, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return ExtQVariant();
}

bool hasInitialiser(const TypeDef& type, const QString& member)
{
    if (type.fieldInitDocs.contains(member.toUtf8()))
        return true;
    for (auto it = type.fieldInitDocs.constBegin(); it != type.fieldInitDocs.constEnd(); ++it) {
        if (QString::fromUtf8(it.key()).compare(member, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ExtQVariant memberEntries(TypeDef& type)
{
    ExtQVariant vars;
    vars.makeList();
    for (int i = 0; i < type.fieldNames.size(); ++i) {
        const QString& member = type.fieldNames.at(i);
        // The name is skipped but i still counts it, so the later members keep their own type,
        // offset and size.
        if (member == QLatin1String("virtual"))
            continue;
        // value() gives null or 0 where a list is shorter than the names, so such a member still
        // gets an entry.
        const TypeDef* memberType = type.fieldTypes.value(i);
        ExtQVariant entry = memberType ? memberType->writeTree() : ExtQVariant();
        entry[QStringLiteral("ident")] = nameNode(member);
        entry[QStringLiteral("offset")] = QString::number(type.fieldOffsets.value(i));
        entry[QStringLiteral("size")] = QString::number(type.fieldSizes.value(i));
        entry[QStringLiteral("attribute")] = QString::number(type.attributeOf(member));
        if (hasInitialiser(type, member))
            entry[QStringLiteral("FieldInitializeInfo")] = initialiserOf(type, member);
        vars.append(entry);
    }
    return vars;
}

} // namespace

ExtQVariant dofClassEntries(CodeGeneratorLLVM& generator)
{
    ExtQVariant classes;
    classes.makeList();
    const SymbolTable* table = generator.compileSymbols();
    if (!table)
        return classes;
    // No main program means a library. It leaves out the classes the runtime already has a tag
    // for, while a program may list them.
    const bool library = generator.mainProgramName().isEmpty();
    const CoreStandartLibrary& runtime = CoreStandartLibrary::shared();
    const CodeGeneratorLLVM::ClassMap& map = generator.classMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString& name = it.key();
        LLVMSym* symbol = it.value();
        if (!symbol || !symbol->type)
            continue;
        if (library && runtime.hasTypeTag(name.toStdString()))
            continue;
        // Imported from a library module.
        if (symbol->declaresType)
            continue;
        if (library && name.toLower() == QLatin1String("__typetags"))
            continue;
        TypeDef& type = *symbol->type;
        // Has to come before allocSize and memberEntries() below, which use the result of the
        // layout.
        type.computeLayout(generator.module());
        ExtQVariant entry;
        entry[QStringLiteral("ident")] = nameNode(name);
        entry[QStringLiteral("functions")] = classFunctions(*symbol, name, *table);
        entry[QStringLiteral("size")] = QString::number(type.allocSize);
        entry[QStringLiteral("vars")] = memberEntries(type);
        classes.append(entry);
    }
    return classes;
}
