// The documents a symbol table writes: exported routine declarations, the
// tag and message descriptions of declared classes, and a module's type
// description.

#include "semantics/SymbolTable.h"

#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "types/TypeDef.h"

namespace {

// By the numbering AttributeKindTest checks, 1 is tag and 2 is message; package (3), readonly (4)
// and makefuncexec (5) give false.
bool isTagOrMessage(int kind)
{
    return kind == 1 || kind == 2;
}

} // namespace

// Walks the functions of the scope closed last, which is the outermost because inner scopes close
// first. With no closed scope the caller still gets a list, only an empty one.
ExtQVariant SymbolTable::writeGlobalDeclarations() const
{
    ExtQVariant result;
    result.makeList();
    if (m_closedScopes.isEmpty())
        return result;
    const LLVMScopeBlock& outermost = *m_closedScopes.last();
    const LLVMScopeBlock::SymbolMap& functions = outermost.functions();
    for (auto it = functions.constBegin(); it != functions.constEnd(); ++it) {
        const LLVMSym* sym = it.value().get();
        if (!sym || sym->declaresType)
            continue;
        const QString key = QString::fromUtf8(it.key());
        // The predicate is tested before the call because an empty std::function throws when
        // called, and setRuntimeNamePredicate accepts one.
        if (m_isRuntimeName && m_isRuntimeName(key))
            continue;
        const auto* func = dynamic_cast<const LLVMSymFunc*>(sym);
        // Export names are matched against the qualified name where the symbol is a function,
        // while the runtime check above and "ident" below use the plain key of the scope's map.
        const QByteArray qualified = func ? func->qualifiedName() : it.key();
        if (!m_exportNames.contains(QString::fromUtf8(qualified)))
            continue;
        ExtQVariant item = sym->write();
        item[QStringLiteral("ident")] = key;
        result.append(item);
    }
    return result;
}

// Starts from every symbol of struct type in the closed scopes and sorts its fields into arrays,
// structs and the rest. Entries are keyed by the field's type name, not the field name, so two
// fields of one type share an entry and the later one overwrites it.
ExtQVariant SymbolTable::declarationsTree() const
{
    ExtQVariant result;
    result.makeMap();
    for (const auto& scope : m_closedScopes) {
        const LLVMScopeBlock::SymbolMap& symbols = scope->symbols();
        for (auto entry = symbols.constBegin(); entry != symbols.constEnd(); ++entry) {
            const TypeDef* owner = entry.value() ? entry.value()->type : nullptr;
            if (!owner || !owner->isStruct())
                continue;
            // Stops at the shorter of the two parallel lists, so a type without a name for each
            // field can't cause a read past the end.
            for (int i = 0; i < owner->fieldTypes.size() && i < owner->fieldNames.size(); ++i) {
                const QString& fieldName = owner->fieldNames.at(i);
                const TypeDef* fieldType = owner->fieldTypes.at(i);
                if (!fieldType || fieldName == QLatin1String("virtual"))
                    continue;
                const int kind = owner->attributeOf(fieldName);
                const QString typeName = fieldType->name();

                if (fieldType->isArray()) {
                    if (!isTagOrMessage(kind))
                        continue;
                    const TypeDef* element = fieldType->fieldTypes.isEmpty() ? nullptr : fieldType->fieldTypes.first();
                    ExtQVariant node;
                    node[QStringLiteral("type")] = element ? element->name() : QString();
                    fieldType->describeArray(node, result);
                    result[typeName] = node;
                } else if (fieldType->isStruct()) {
                    // Looks the struct up again by name and describes the type the closed scopes
                    // hold for it. The first scope that knows the name ends the search, even when
                    // its symbol is no struct; the field then adds nothing.
                    for (const auto& searched : m_closedScopes) {
                        const LLVMSym* found = searched->findSymbol(typeName.toUtf8());
                        if (!found)
                            continue;
                        if (found->type && found->type->isStruct()) {
                            ExtQVariant node;
                            node[QStringLiteral("type")] = typeName;
                            // describeInstance stands first so that it runs for every kind, with
                            // result at hand. Swapping the operands would skip it for a package
                            // field (kind 3), for which only the entry below is left out.
                            if (found->type->describeInstance(node, result, kind) && isTagOrMessage(kind))
                                result[typeName] = node;
                        }
                        break;
                    }
                } else if (isTagOrMessage(kind)) {
                    ExtQVariant node;
                    node[QStringLiteral("type")] = typeName;
                    result[typeName] = node;
                }
            }
        }
    }
    return result;
}

// Combines the root variables, built here from m_globalVariables, with the three descriptions
// already stored in the table.
ExtQVariant SymbolTable::buildTypeDescription() const
{
    ExtQVariant rootVars;
    rootVars.makeList();
    for (const LLVMSym* var : m_globalVariables) {
        if (!var)
            continue;
        const QString typeName = var->type ? var->type->name() : QString();
        ExtQVariant item;
        item[QStringLiteral("Ident")] = QString::fromUtf8(var->name);
        // Both flags are written as the texts "0" and "1", and both comparisons ignore case. A
        // type named TTAG_Pump gives use_struct "1" and gen_script "1", __typeTags gives "0" and
        // "0", and a variable without a type gives "0" and "1".
        item[QStringLiteral("use_struct")] =
            QStringLiteral("%1").arg(typeName.startsWith(QLatin1String("ttag_"), Qt::CaseInsensitive) ? 1 : 0);
        item[QStringLiteral("gen_script")] =
            QStringLiteral("%1").arg(typeName.compare(QLatin1String("__typeTags"), Qt::CaseInsensitive) == 0 ? 0 : 1);
        item[QStringLiteral("TypeIdent")] = typeName;
        item[QStringLiteral("Type")] = var->type ? var->type->writeTree() : ExtQVariant();
        rootVars.append(item);
    }
    ExtQVariant result;
    result[QStringLiteral("tags")] = m_tags;
    result[QStringLiteral("mess")] = m_messages;
    result[QStringLiteral("pkg")] = m_packages;
    result[QStringLiteral("RootVars")] = rootVars;
    return result;
}
