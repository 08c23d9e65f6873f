#pragma once

// Compiles a whole script for x86_64 with the real generator and gives the
// messages, the verifier's verdict and the IR text of one function.

#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

#include <llvm/IR/Function.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <string>
#include <vector>

template <class Generator = CodeGeneratorLLVM>
struct AccessFixtureT : ::testing::Test
{
    CodeMessageList messages;
    ExternalRegistry registry;
    Generator generator{&messages, &registry};

    void TearDown() override { generator.releaseModule(); }

    // Parses text (which must parse cleanly) and compiles it; false on a
    // parse error.
    bool compile(const QString& text)
    {
        messages.clear();
        return lowerScriptForX86_64(generator, text);
    }

    // "E: text @line:column" of every error, in order.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> texts;
        for (const AST::CodeMessage& message : messages.messages()) {
            if (message.severity != AST::CodeMessage::Type::Error)
                continue;
            texts.push_back("E: " + message.text.toStdString() + " @" + std::to_string(message.position.line) + ":"
                            + std::to_string(message.position.column));
        }
        return texts;
    }

    // Empty when the module is sound, else the verifier's report.
    std::string verify() const
    {
        llvm::Module* module = generator.module();
        if (!module)
            return "no module";
        std::string report;
        llvm::raw_string_ostream out(report);
        if (!llvm::verifyModule(*module, &out))
            return std::string();
        return out.str().empty() ? std::string("broken module") : out.str();
    }

    // Compiles text, expects no error and a sound module; the IR of function
    // name ("" when there is none).
    std::string compiledFunction(const QString& text, const char* name)
    {
        if (!compile(text))
            return std::string();
        EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
        EXPECT_EQ(verify(), "");
        return functionText(name);
    }

    std::string functionText(const char* name) const
    {
        llvm::Module* module = generator.module();
        llvm::Function* function = module ? module->getFunction(name) : nullptr;
        if (!function)
            return std::string();
        std::string text;
        llvm::raw_string_ostream out(text);
        function->print(out);
        return out.str();
    }
};

using AccessFixture = AccessFixtureT<>;
