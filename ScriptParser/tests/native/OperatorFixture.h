#pragma once

// Compiles a whole script for x86_64 and lists the instructions of one
// function as short texts: "add i32" (opcode and result type), "icmp slt i64"
// (predicate and operand type), "call name".

#include "ScriptLowering.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <gtest/gtest.h>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <QMap>

#include <string>
#include <vector>

// The real generator, except that the names of `extra` are operands of a
// given type without declaration: each use is a new stack object of it.
class ExtraOperandGenerator : public CodeGeneratorLLVM
{
public:
    using CodeGeneratorLLVM::CodeGeneratorLLVM;

    PrimaryResult lowerPrimary(const AST::primary& node, int flag) override
    {
        const auto* name = node.getIf<AST::ident>();
        TypeDef* type = name && node._accessors.isEmpty() ? extra.value(name->_ident.toLower()) : nullptr;
        if (!type)
            return CodeGeneratorLLVM::lowerPrimary(node, flag);
        PrimaryResult result;
        result.type = TypeRef(type);
        if (flag)
            result.code.setLlvmValue(allocateEntrySlot(type->llvmType(), name->_ident));
        return result;
    }

    QMap<QString, TypeDef*> extra;
};

struct OperatorFixture : ::testing::Test
{
    CodeMessageList messages;
    ExternalRegistry registry;
    ExtraOperandGenerator generator{&messages, &registry};

    void TearDown() override { generator.releaseModule(); }

    // Parses text (which must parse cleanly) and compiles it; false on a
    // parse error.
    bool compile(const QString& text)
    {
        messages.clear();
        return lowerScriptForX86_64(generator, text);
    }

    void compileTree(const AST::pascalSource& tree)
    {
        messages.clear();
        lowerTreeForX86_64(generator, tree);
    }

    // "E: text @line:column" / "W: ..." of every message, in order.
    std::vector<std::string> messageTexts(bool withPositions = false) const
    {
        std::vector<std::string> texts;
        for (const AST::CodeMessage& message : messages.messages()) {
            if (message.severity == AST::CodeMessage::Type::Info)
                continue;
            std::string text = message.severity == AST::CodeMessage::Type::Error ? "E: " : "W: ";
            text += message.text.toStdString();
            if (withPositions)
                text += " @" + std::to_string(message.position.line) + ":" + std::to_string(message.position.column);
            texts.push_back(text);
        }
        return texts;
    }

    bool hasErrors() const
    {
        for (const AST::CodeMessage& message : messages.messages()) {
            if (message.severity == AST::CodeMessage::Type::Error)
                return true;
        }
        return false;
    }

    static std::string typeText(const llvm::Type* type)
    {
        std::string text;
        llvm::raw_string_ostream out(text);
        type->print(out);
        return out.str();
    }

    static std::string instructionText(const llvm::Instruction& instruction)
    {
        if (const auto* compare = llvm::dyn_cast<llvm::CmpInst>(&instruction)) {
            return std::string(instruction.getOpcodeName()) + " "
                + llvm::CmpInst::getPredicateName(compare->getPredicate()).str() + " "
                + typeText(compare->getOperand(0)->getType());
        }
        if (const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
            const llvm::Function* callee = call->getCalledFunction();
            return "call " + (callee ? callee->getName().str() : std::string("?"));
        }
        return std::string(instruction.getOpcodeName()) + " " + typeText(instruction.getType());
    }

    llvm::Function* function(const char* name) const
    {
        return generator.module() ? generator.module()->getFunction(name) : nullptr;
    }

    // Texts of every instruction of the function, blocks in order.
    std::vector<std::string> instructions(const char* name = "p") const
    {
        std::vector<std::string> texts;
        if (llvm::Function* body = function(name)) {
            for (const llvm::BasicBlock& block : *body) {
                for (const llvm::Instruction& instruction : block)
                    texts.push_back(instructionText(instruction));
            }
        }
        return texts;
    }

    // Whether wanted appears in texts in this order (other texts between).
    static bool inOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted)
    {
        size_t next = 0;
        for (const std::string& text : texts) {
            if (next < wanted.size() && text == wanted[next])
                ++next;
        }
        return next == wanted.size();
    }

    static std::string joined(const std::vector<std::string>& texts)
    {
        std::string result;
        for (const std::string& text : texts)
            result += (result.empty() ? "" : " | ") + text;
        return result;
    }

    // The value stored by the last store of the function (folded constants).
    const llvm::Value* lastStoredValue(const char* name = "p") const
    {
        const llvm::Value* value = nullptr;
        if (llvm::Function* body = function(name)) {
            for (const llvm::BasicBlock& block : *body) {
                for (const llvm::Instruction& instruction : block) {
                    if (const auto* store = llvm::dyn_cast<llvm::StoreInst>(&instruction))
                        value = store->getValueOperand();
                }
            }
        }
        return value;
    }

    void expectVerified() const { expectModuleVerifies(generator); }
};

// "PROGRAM P VAR <vars> END_VAR <body> END_PROGRAM" on separate lines: the
// body starts on line 5.
inline QString operatorProgram(const char* vars, const char* body)
{
    return QStringLiteral("PROGRAM P\nVAR\n%1\nEND_VAR\n%2\nEND_PROGRAM\n")
        .arg(QString::fromUtf8(vars), QString::fromUtf8(body));
}
