#pragma once

// Compiles a whole script with the native generator and keeps the module for
// inspection: messages, the verifier's verdict, the IR text of one function.

#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

class StatementFixture : public ::testing::Test
{
protected:
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator{&messages, &registry};

    void TearDown() override { generator.releaseModule(); }

    // Parses (with the preprocessor) and lowers text for x86_64; false when
    // the text does not parse.
    bool lower(const QString& text)
    {
        return lowerScriptForX86_64(generator, text);
    }

    // Lowers text and expects it to compile without errors into a module the
    // verifier accepts.
    void lowerClean(const QString& text)
    {
        ASSERT_TRUE(lower(text));
        ASSERT_EQ(messages.errorCount(), 0) << messageLines().toStdString();
        ASSERT_NE(generator.module(), nullptr);
        std::string problems;
        llvm::raw_string_ostream out(problems);
        ASSERT_FALSE(llvm::verifyModule(*generator.module(), &out)) << out.str() << moduleText();
    }

    QString messageLines() const { return ::messageLines(messages); }

    QStringList errorTexts() const
    {
        QStringList texts;
        for (const AST::CodeMessage& message : messages.messages()) {
            if (message.severity == AST::CodeMessage::Error)
                texts << message.text;
        }
        return texts;
    }

    std::string moduleText() const
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        if (generator.module())
            generator.module()->print(out, nullptr);
        return out.str();
    }

    llvm::Function* function(const char* name = "demo") const
    {
        return generator.module() ? generator.module()->getFunction(name) : nullptr;
    }

    std::string functionText(const char* name = "demo") const
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        if (llvm::Function* f = function(name))
            f->print(out);
        return out.str();
    }

    // Names of the function's blocks in order, LLVM's numeric suffixes kept.
    std::vector<std::string> blockNames(const char* name = "demo") const
    {
        std::vector<std::string> names;
        if (llvm::Function* f = function(name)) {
            for (const llvm::BasicBlock& block : *f)
                names.push_back(block.getName().str());
        }
        return names;
    }

    llvm::BasicBlock* block(const std::string& blockName, const char* name = "demo") const
    {
        if (llvm::Function* f = function(name)) {
            for (llvm::BasicBlock& b : *f) {
                if (b.getName() == blockName)
                    return &b;
            }
        }
        return nullptr;
    }

    // Every instruction of type T in the function.
    template <class T>
    std::vector<T*> instructions(const char* name = "demo") const
    {
        std::vector<T*> found;
        if (llvm::Function* f = function(name)) {
            for (llvm::BasicBlock& b : *f) {
                for (llvm::Instruction& i : b) {
                    if (auto* typed = llvm::dyn_cast<T>(&i))
                        found.push_back(typed);
                }
            }
        }
        return found;
    }

    // Calls of the named function inside function name.
    std::vector<llvm::CallInst*> callsOf(const char* callee, const char* name = "demo") const
    {
        std::vector<llvm::CallInst*> found;
        for (llvm::CallInst* call : instructions<llvm::CallInst>(name)) {
            if (call->getCalledFunction() && call->getCalledFunction()->getName() == callee)
                found.push_back(call);
        }
        return found;
    }

    // The single successor of a block ending in an unconditional branch.
    static llvm::BasicBlock* jumpTarget(llvm::BasicBlock* from)
    {
        auto* branch = from ? llvm::dyn_cast_or_null<llvm::BranchInst>(from->getTerminator()) : nullptr;
        return branch && branch->isUnconditional() ? branch->getSuccessor(0) : nullptr;
    }
};

// "PROGRAM Demo <vars> <body> END_PROGRAM" with vars in one VAR section.
inline QString demoProgram(const char* vars, const char* body)
{
    return QStringLiteral("PROGRAM Demo\nVAR\n%1\nEND_VAR\n%2\nEND_PROGRAM\n")
        .arg(QString::fromUtf8(vars), QString::fromUtf8(body));
}
