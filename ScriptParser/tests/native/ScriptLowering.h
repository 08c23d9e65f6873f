#pragma once

// A whole script lowered for x86_64 by a fixture's generator.

#include "ParseHelpers.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

inline void lowerTreeForX86_64(CodeGeneratorLLVM& generator, const AST::pascalSource& tree)
{
    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
    generator.setTargetParams(params);
    generator.compileProgram(tree);
}

// Parses text with the preprocessor (it must parse cleanly) and lowers it;
// false on a parse error.
inline bool lowerScriptForX86_64(CodeGeneratorLLVM& generator, const QString& text)
{
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(text, true);
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
    if (parsed.errors)
        return false;
    lowerTreeForX86_64(generator, parsed.tree);
    return true;
}

// The messages, one "Kind: line:column: text" line each.
inline QString messageLines(const CodeMessageList& messages)
{
    QStringList texts;
    for (const AST::CodeMessage& message : messages.messages())
        texts << message.toString(true);
    return texts.join(QLatin1Char('\n'));
}

// The generator holds a module that LLVM's verifier accepts.
inline void expectModuleVerifies(const CodeGeneratorLLVM& generator)
{
    ASSERT_NE(generator.module(), nullptr);
    std::string problems;
    llvm::raw_string_ostream out(problems);
    EXPECT_FALSE(llvm::verifyModule(*generator.module(), &out)) << out.str();
}

// The messages of script (it must parse cleanly) lowered for x86_64 by a
// fresh generator. Nothing half-built may be left behind: the module must
// still verify.
inline std::string loweringMessages(const char* script)
{
    const ParseHelpers::Parsed parsed = ParseHelpers::parseScript(QString::fromUtf8(script), true);
    EXPECT_EQ(parsed.errors, 0) << parsed.messages.join(QLatin1Char('\n')).toStdString();
    CodeMessageList messages;
    ExternalRegistry registry;
    CodeGeneratorLLVM generator(&messages, &registry);
    lowerTreeForX86_64(generator, parsed.tree);
    expectModuleVerifies(generator);
    return messageLines(messages).toStdString();
}

// A script and the messages its lowering gives: "Kind: line:column: text"
// lines, in order, joined by "\n"; empty when it compiles.
struct LoweringErrorCase
{
    const char* name;
    const char* script;
    const char* messages;
};

// A table of LoweringErrorCase, each lowered by loweringMessages.
class LoweringErrorsTest : public ::testing::TestWithParam<LoweringErrorCase>
{
protected:
    void expectExactMessages() const { EXPECT_EQ(loweringMessages(GetParam().script), GetParam().messages); }
};

inline std::string loweringCaseName(const ::testing::TestParamInfo<LoweringErrorCase>& info)
{
    return info.param.name;
}

// The calls of function to the named callee, in order; none without a
// function.
inline std::vector<llvm::CallInst*> callsTo(llvm::Function* function, const char* callee)
{
    std::vector<llvm::CallInst*> calls;
    if (!function)
        return calls;
    for (llvm::BasicBlock& block : *function) {
        for (llvm::Instruction& instruction : block) {
            auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction);
            if (call && call->getCalledFunction() && call->getCalledFunction()->getName() == callee)
                calls.push_back(call);
        }
    }
    return calls;
}
