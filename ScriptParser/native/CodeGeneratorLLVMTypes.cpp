// Type sections of a program: every declared type is resolved, entered into
// the class map and checked.

#include "native/CodeGeneratorLLVM.h"

#include "ast/AST.h"
#include "native/LLVMTypeResolver.h"
#include "semantics/LLVMScopeBlock.h"
#include "semantics/LLVMSym.h"

// Every definition is first declared under its lower-cased name in a scope opened for this
// section, and entered in the class map; only then is its type resolved and checked, so the name
// is registered while its own body is being worked on. Blocks the resolver collects on the way are
// moved into the result in source order. Without a resolver or symbol table the result is an empty
// block carrying just the section's position.
CodeBlock CodeGeneratorLLVM::lowerTypeSection(const AST::type_def_part& section)
{
    CodeBlock result;
    result.setPosition(section.position);
    LLVMTypeResolver* resolver = m_typeResolver.get();
    SymbolTable* symbols = m_compileSymbols.get();
    if (!resolver || !symbols)
        return result;

    LLVMScopeBlock* scope = symbols->pushScope();
    for (const AST::type_def& definition : section._type_defs) {
        const QString name = definition._ident._ident.toLower();
        const QByteArray key = name.toUtf8();
        LLVMSym* symbol = scope->declareSymbol(LLVMSym(key));
        if (!symbol) // declared twice in one section: the later one wins
            symbol = scope->symbols().value(key).get();
        if (symbol)
            m_classMap.insert(name, symbol);

        resolver->typeNameStack.append(name);
        resolver->compiledBlocks.clear();
        const TypeRef type = resolver->resolveType(definition._type);
        if (symbol)
            symbol->type = type.def();
        resolver->checkDeclaredType(name, type.def(), section.position);

        for (CodeBlock& block : resolver->compiledBlocks)
            result.appendBlock(std::move(block));
        // What remains here has been moved from, so it is dropped before the next definition or
        // another user of the resolver sees it.
        resolver->compiledBlocks.clear();
        resolver->typeNameStack.removeLast();
    }
    symbols->popScope();
    return result;
}
