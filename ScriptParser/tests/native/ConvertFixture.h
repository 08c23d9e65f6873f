/*
 * Calls the native generator's value conversions straight from C++, without any script source, and
 * lets a test inspect the IR that comes out. A test describes types with scalar(), pointerTo(),
 * arrayOf() and record(), makes operands with runtimeValue() or address(), hands them to the
 * generator, then reads the emitted opcodes through instructions() and the reports through
 * texts(). Operand loads and conversion code land in the same entry block, so a test has to skip
 * its own loads when it compares opcodes. expectValidModule() belongs after the last conversion
 * into that block, because it closes the block with a return.
 */
#pragma once

// A generator with a fresh module, the four bool runtime functions and
// "scanf_internal" declared, and the builder at the end of a void function.

#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "vm/ExternalRegistry.h"

#include <llvm/IR/Attributes.h>
#include <llvm/IR/BasicBlock.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

class ConvertFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        generator = std::make_unique<CodeGeneratorLLVM>(&messages, &registry);
        generator->createModule();
        module = generator->module();
        builder = generator->builder();
        // A fatal failure here leaves SetUp before the pointers are used, and googletest then
        // skips the test body.
        ASSERT_TRUE(module && builder);
        context = &module->getContext();
        i1 = builder->getInt1Ty();
        i8 = builder->getInt8Ty();
        i32 = builder->getInt32Ty();
        i64 = builder->getInt64Ty();
        for (const char* name : {"booltoint", "booltoint64", "inttobool", "inttobool64"})
            declareRuntime(name);
        llvm::FunctionType* format = llvm::FunctionType::get(builder->getInt8PtrTy(), {i32}, true);
        llvm::Function::Create(format, llvm::Function::ExternalLinkage, "scanf_internal", module);

        llvm::FunctionType* probeType = llvm::FunctionType::get(builder->getVoidTy(), false);
        probe = llvm::Function::Create(probeType, llvm::Function::ExternalLinkage, "probe", module);
        entry = llvm::BasicBlock::Create(*context, "entrypoint", probe);
        builder->SetInsertPoint(entry);
        // Gives the node a position of its own, so a test can check that a message points at the
        // node it was raised for.
        node.position = SourcePosition(0, 3, 7);
    }

    void TearDown() override { generator->releaseModule(); }

    // booltoint(i1 zeroext) -> i32 and the like, as the runtime declares them.
    void declareRuntime(const char* name)
    {
        const std::string text = name;
        // The last branch of each chain is the fallback: "inttobool64" matches no comparison and
        // becomes i64 -> i1. A new name needs its own case, or it silently gets that signature.
        llvm::Type* param = text == "booltoint" || text == "booltoint64" ? i1 : text == "inttobool" ? i32 : i64;
        llvm::Type* result = text == "booltoint" ? i32 : text == "booltoint64" ? i64 : i1;
        auto* function = llvm::Function::Create(llvm::FunctionType::get(result, {param}, false),
                                                llvm::Function::ExternalLinkage, name, module);
        if (param == i1)
            function->addParamAttr(0, llvm::Attribute::ZExt);
        if (result == i1)
            function->addRetAttr(llvm::Attribute::ZExt);
    }

    void removeFunction(const char* name)
    {
        // Erasing is valid only while no call refers to the function, so remove it before
        // converting anything that would use it.
        if (llvm::Function* function = module->getFunction(name))
            function->eraseFromParent();
    }

    TypeDef* scalar(int code)
    {
        // The deque keeps its elements in place when it grows, so the returned pointer stays good
        // for the whole test and may be stored in other types.
        TypeDef* type = &types.emplace_back(code, QStringLiteral("t%1").arg(code), TypeDef::Scalar);
        type->llvmType();
        return type;
    }
    TypeDef* pointerTo(TypeDef* target)
    {
        TypeDef* type = &types.emplace_back(TypeDef::Ptr, QString(), TypeDef::Pointer);
        type->fieldTypes.append(target);
        type->llvmType();
        return type;
    }
    TypeDef* arrayOf(TypeDef* element, int count)
    {
        TypeDef* type = &types.emplace_back(TypeDef::ArrayCode, QStringLiteral("arr%1").arg(count), TypeDef::Array);
        type->fieldTypes.append(element);
        // The bound is inclusive: a count of 4 gives a high bound of 3.
        type->highBound = count - 1;
        type->llvmType();
        return type;
    }
    TypeDef* record(const char* name, std::initializer_list<TypeDef*> fields)
    {
        TypeDef* type = &types.emplace_back(TypeDef::Void, QString::fromLatin1(name), TypeDef::Structure);
        int i = 0;
        for (TypeDef* field : fields)
            type->addField(QStringLiteral("f%1").arg(i++), field);
        type->llvmType();
        return type;
    }

    // A value of the type that is not a constant: a load from a new global.
    llvm::Value* runtimeValue(llvm::Type* type)
    {
        // The module owns the global. Loading from it keeps the builder from folding the operand,
        // so a conversion has to emit real instructions.
        auto* global = new llvm::GlobalVariable(*module, type, false, llvm::GlobalValue::InternalLinkage,
                                                llvm::Constant::getNullValue(type));
        return builder->CreateLoad(type, global);
    }
    // The address of a new global of the type.
    llvm::Value* address(llvm::Type* type)
    {
        return new llvm::GlobalVariable(*module, type, false, llvm::GlobalValue::InternalLinkage,
                                        llvm::Constant::getNullValue(type));
    }

    // Users go before what they use.
    void clearEntry()
    {
        while (!entry->empty())
            entry->back().eraseFromParent();
    }

    // The instructions of the entry block after the first `skip`, as opcode
    // names; calls as "call NAME".
    std::vector<std::string> instructions(size_t skip = 0) const
    {
        std::vector<std::string> result;
        size_t index = 0;
        for (const llvm::Instruction& instruction : *entry) {
            // Counts from the start of the block: with skip 1 and a block of load, zext, call, the
            // result starts at zext.
            if (index++ < skip)
                continue;
            if (const auto* call = llvm::dyn_cast<llvm::CallInst>(&instruction)) {
                const llvm::Function* callee = call->getCalledFunction();
                result.push_back("call " + (callee ? callee->getName().str() : std::string("?")));
            } else {
                result.push_back(instruction.getOpcodeName());
            }
        }
        return result;
    }

    std::vector<std::string> texts(AST::CodeMessage::Type severity) const
    {
        std::vector<std::string> result;
        for (const AST::CodeMessage& message : messages.messages()) {
            if (message.severity == severity)
                result.push_back(message.text.toStdString());
        }
        return result;
    }

    // Closes the probe function and checks the whole module.
    void expectValidModule()
    {
        if (!entry->getTerminator()) {
            // The guard puts the builder back where it was, which matters when a test is building
            // another function at this point.
            llvm::IRBuilderBase::InsertPointGuard guard(*builder);
            builder->SetInsertPoint(entry);
            builder->CreateRetVoid();
        }
        std::string errors;
        llvm::raw_string_ostream stream(errors);
        // verifyModule returns true when the module is broken, and the stream then holds the
        // reasons.
        EXPECT_FALSE(llvm::verifyModule(*module, &stream)) << stream.str();
    }

    // The generator receives the addresses of the message list and the registry, so both are
    // declared before it and destroyed after it.
    CodeMessageList messages;
    ExternalRegistry registry;
    std::unique_ptr<CodeGeneratorLLVM> generator;
    llvm::Module* module = nullptr;
    llvm::IRBuilderBase* builder = nullptr;
    llvm::LLVMContext* context = nullptr;
    llvm::Function* probe = nullptr;
    llvm::BasicBlock* entry = nullptr;
    llvm::Type* i1 = nullptr;
    llvm::Type* i8 = nullptr;
    llvm::Type* i32 = nullptr;
    llvm::Type* i64 = nullptr;
    AST::_node node;
    std::deque<TypeDef> types;
};

// These texts are compared whole with the generator's messages, so their spelling is part of the
// expected result.
inline const char* const kNarrowing = "required size is less that original value, possible lost data";
inline const char* const kBoolToInt = "implicity bool to integer conversion, possible lost data";
inline const char* const kIntToBool = "implicity integer to bool conversion, possible lost data";
// Reported with warning severity despite its wording: the matrix test expects it among the
// warnings and requires the error list to be empty.
inline const char* const kNotInteger = "Error conversion to integer!!!";
