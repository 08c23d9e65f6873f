// The configuration's type tree as script classes, and the tags variable.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"
#include "types/TypeMap.h"

#include <QSet>

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instruction.h>

namespace {

const char TagsTypeName[] = "__typeTags";
const char TagsName[] = "tags";

// One member of a tree entry's "fields".
struct TreeMember
{
    QString name;
    QString typeName;
    qint64 size = 0; // below 1: a single value
    bool generated = false;
};

QList<TreeMember> treeMembers(const ExtQVariant& entry)
{
    QList<TreeMember> members;
    const ExtQVariant& fields = entry.value(QStringLiteral("fields"));
    if (fields.kind != ExtQVariant::Map)
        return members;
    for (const QString& name : fields.writtenKeys()) {
        const ExtQVariant& field = fields.value(name);
        TreeMember member;
        member.name = name;
        if (field.kind == ExtQVariant::Map) {
            member.typeName = field.value(QStringLiteral("type")).scalarText();
            bool ok = false;
            member.size = field.value(QStringLiteral("size")).scalar.toLongLong(&ok);
            if (!ok)
                member.size = 0;
            member.generated = field.value(QStringLiteral("gen_script")).scalar.toBool();
        } else {
            member.typeName = field.scalarText();
        }
        members.append(member);
    }
    return members;
}

bool isTagsType(const QString& name)
{
    return name.compare(QLatin1String(TagsTypeName), Qt::CaseInsensitive) == 0;
}

} // namespace

void CodeGeneratorLLVM::importTypeTree()
{
    const ExtQVariant tree = m_compileSymbols->typeTree();
    if (tree.kind != ExtQVariant::Map)
        return;
    QStringList pending;
    for (const QString& name : tree.writtenKeys()) {
        if (!name.isEmpty())
            pending.append(name);
    }
    // Each pass imports what its members allow; a pass without progress
    // leaves the rest (unknown member types, types that use each other).
    while (!pending.isEmpty()) {
        const int before = pending.size();
        const QStringList pass = pending;
        for (const QString& name : pass) {
            if (!typeTreeEntryReady(name))
                continue;
            pending.removeOne(name);
            importTreeType(name);
        }
        if (pending.size() == before)
            break;
    }
}

bool CodeGeneratorLLVM::typeTreeEntryReady(const QString& typeName) const
{
    const ExtQVariant tree = m_compileSymbols->typeTree();
    const ExtQVariant& entry = tree.value(typeName);
    // An entry that is no map describes no type.
    if (entry.kind != ExtQVariant::Map)
        return false;
    QSet<QString> treeTypes;
    for (const QString& name : tree.writtenKeys())
        treeTypes.insert(name.toLower());
    for (const TreeMember& member : treeMembers(entry)) {
        if (member.generated)
            continue;
        if (member.typeName.isEmpty() || m_compileSymbols->findType(member.typeName)->isVoid())
            return false;
        // A type of the tree registered by an earlier program still waits
        // for its class in this one.
        const QString lower = member.typeName.toLower();
        if (treeTypes.contains(lower) && !m_classMap.contains(lower))
            return false;
    }
    return true;
}

TypeDef CodeGeneratorLLVM::treeStructure(const QString& typeName,
                                         QList<std::shared_ptr<TypeDef>>& arrayTypes) const
{
    TypeDef structure(TypeDef::Void, typeName, TypeDef::Structure);
    const bool tags = isTagsType(typeName);
    const ExtQVariant tree = m_compileSymbols->typeTree();
    for (const TreeMember& member : treeMembers(tree.value(typeName))) {
        if (member.generated)
            continue;
        TypeDef* type = m_compileSymbols->findType(member.typeName);
        if (member.size >= 1) {
            // Named after the element count, bounds 0 to count - 1; not
            // registered.
            auto array = std::make_shared<TypeDef>(TypeDef::ArrayCode,
                                                   QStringLiteral("array[0..%1] of %2").arg(member.size).arg(member.typeName),
                                                   TypeDef::Array);
            array->lowBound = 0;
            array->highBound = member.size - 1;
            array->fieldTypes.append(type);
            arrayTypes.append(array);
            type = array.get();
        }
        if (!structure.addField(member.name, type))
            continue;
        if (tags)
            structure.setAttribute(member.name, QStringLiteral("tag"));
    }
    return structure;
}

void CodeGeneratorLLVM::importTreeType(const QString& typeName)
{
    QList<std::shared_ptr<TypeDef>> arrayTypes;
    const TypeDef structure = treeStructure(typeName, arrayTypes);

    AST::type classNode = m_compileSymbols->typeMap().typeDefToAst(&structure, true);
    // The class form names members by their registered types; an array's
    // element and a pointer member are named here, since a structure element
    // spelled out as a class would be lowered as a class of its own.
    if (auto* cls = classNode.getIf<AST::class_type>(); cls && !cls->_sections.isEmpty()) {
        QList<AST::var_decl>& decls = cls->_sections.first()._var_decls;
        for (int i = 0; i < decls.size() && i < structure.fieldTypes.size(); ++i) {
            const TypeDef* member = structure.fieldTypes.at(i);
            if (member->isArray()) {
                const TypeDef* element = member->fieldTypes.value(0, nullptr);
                decls[i]._type = arrayTypeAst(member->lowBound, member->highBound,
                                              simpleTypeAst(element ? element->name() : QString()));
            } else if (decls[i]._type.isEmpty()) {
                decls[i]._type = simpleTypeAst(member->name());
            }
        }
    }

    AST::type_def definition;
    definition._ident._ident = typeName;
    definition._type = std::move(classNode);
    AST::type_def_part section;
    section._type_defs.append(std::move(definition));
    lowerTypeSection(section);
}

void CodeGeneratorLLVM::declareTagsVariable()
{
    if (!m_builder || !m_compileSymbols->currentScope())
        return;
    AST::var_decl declaration(m_currentPosition);
    declaration._idents.append(AST::ident(m_currentPosition, QLatin1String(TagsName)));
    declaration._type = simpleTypeAst(QLatin1String(TagsTypeName));
    if (auto* simple = declaration._type.getIf<AST::simple_type>())
        simple->position = simple->_ident.position = m_currentPosition;
    declaration._flags = AST::VarExternal;

    LLVMScopeBlock* scope = m_compileSymbols->currentScope();
    LLVMScopeBlock* body = scope;
    while (body && !body->function())
        body = body->parent();

    // The variable is made at the start of the routine, so every later use
    // in it sees the storage: a first use inside a branch or loop would
    // otherwise leave its storage in that block only.
    llvm::BasicBlock* current = m_builder->GetInsertBlock();
    llvm::Function* function = current ? current->getParent() : nullptr;
    llvm::BasicBlock* entry = function && !function->empty() ? &function->getEntryBlock() : nullptr;
    llvm::Instruction* entryExit = entry && entry != current ? entry->getTerminator() : nullptr;
    const llvm::IRBuilderBase::InsertPoint saved = m_builder->saveIP();
    if (entryExit) {
        entryExit->removeFromParent();
        m_builder->SetInsertPoint(entry);
    }

    // The entry's jump goes back at the end of the declaration's code, also
    // when the lowering is cancelled half way.
    struct EntryExitRestore
    {
        llvm::IRBuilderBase& builder;
        llvm::BasicBlock* entry;
        llvm::Instruction* jump;
        llvm::IRBuilderBase::InsertPoint saved;
        ~EntryExitRestore()
        {
            if (!jump)
                return;
            llvm::BasicBlock* end = builder.GetInsertBlock();
            if (!end || end->getTerminator()) {
                jump->deleteValue();
            } else {
                end->getInstList().push_back(jump);
                if (end != entry)
                    end->replaceSuccessorsPhiUsesWith(entry, end);
            }
            builder.restoreIP(saved);
        }
    };

    const int known = m_compileSymbols->globalVariables().size();
    {
        const EntryExitRestore restore{*m_builder, entry, entryExit, saved};
        lowerVarDecl(declaration);
    }

    const QByteArray key(TagsName);
    LLVMSym* declared = scope->findSymbol(key);
    if (declared && body && body != scope && !body->findSymbol(key))
        body->declareSymbol(*declared);

    // The module records the tags container once, however many routines
    // reach it.
    QList<LLVMSym*>& externals = m_compileSymbols->globalVariables();
    bool recorded = false;
    for (int i = 0; i < known && !recorded; ++i)
        recorded = externals.at(i) && externals.at(i)->name == key;
    if (recorded) {
        for (int i = externals.size() - 1; i >= known; --i) {
            if (externals.at(i) && externals.at(i)->name == key)
                externals.removeAt(i);
        }
    }
}

bool CodeGeneratorLLVM::declareTagsIfDefined()
{
    if (m_compileSymbols->findType(QLatin1String(TagsTypeName))->isVoid())
        return true;
    m_firstBodyHook = nullptr;
    LLVMScopeBlock* scope = m_compileSymbols->currentScope();
    if (scope && !scope->findSymbol(QByteArray(TagsName)))
        declareTagsVariable();
    return false;
}
