#pragma once

// A module of its own for the declaration tests: a current LLVM context, a
// module for one triple and a symbol table with the program's scope open.

#include "semantics/LLVMScopeBlock.h"
#include "semantics/SymbolTable.h"
#include "types/LLVMContextHolder.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

struct LibraryModule
{
    explicit LibraryModule(const std::string& triple = "x86_64-unknown-linux-gnu")
        : context(std::make_unique<llvm::LLVMContext>())
    {
        LLVMContextHolder::setContext(context.get());
        module = std::make_unique<llvm::Module>("moduleName", *context);
        module->setTargetTriple(triple);
        scope = table.pushScope();
    }

    ~LibraryModule()
    {
        table.clear();
        module.reset();
        LLVMContextHolder::setContext(nullptr);
    }

    // Empty when the module verifies, else the verifier's text.
    std::string verifyErrors() const
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        if (!llvm::verifyModule(*module, &out))
            return std::string();
        out.flush();
        return text.empty() ? std::string("broken module") : text;
    }

    static std::string typeText(const llvm::Type* type)
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        type->print(out);
        return out.str();
    }

    std::unique_ptr<llvm::LLVMContext> context;
    std::unique_ptr<llvm::Module> module;
    SymbolTable table;
    LLVMScopeBlock* scope = nullptr;
};
