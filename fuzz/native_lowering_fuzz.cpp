// Preprocesses, parses and lowers arbitrary bytes as a script with the native
// code generator for x86-64. No input may crash or hang the compiler; a
// program lowered without an error must be a module LLVM's verifier accepts
// (a broken module without a message is a finding). The module is released
// after every input, so stale contexts and types are met too. Every input is
// compiled against one configuration type tree: tags with single, array and
// generated members, one named like a runtime routine, a structured tag type
// and two types that refer to each other.
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "parser/ParseRun.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>
#include <JsonTree.h>

#include <QString>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

const char kTypeTree[] = "__typeTags:\n"
                         "  fields:\n"
                         "    x: ttag_int32\n"
                         "    flag: ttag_bool\n"
                         "    counts: {type: ttag_int16, size: 4}\n"
                         "    one: {type: ttag_float64, size: 0}\n"
                         "    made: {type: ttag_uint8, gen_script: true}\n"
                         "    unit: drive_t\n"
                         "    log: ttag_bool\n"
                         "  parent: ''\n"
                         "drive_t:\n"
                         "  fields:\n"
                         "    speed: ttag_float64\n"
                         "    on: ttag_bool\n"
                         "ring_a:\n"
                         "  fields:\n"
                         "    next: ring_b\n"
                         "ring_b:\n"
                         "  fields:\n"
                         "    prev: ring_a\n"
                         "\0";

const ExtQVariant& typeTree()
{
    static const ExtQVariant* tree = [] {
        JsonTree parsed;
        if (!parsed.parseText(kTypeTree))
            std::abort();
        auto* doc = new ExtQVariant;
        doc->assignFromJsonTree(parsed);
        return doc;
    }();
    return *tree;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PascalLike::Preprocessor* preprocessor = new PascalLike::Preprocessor;

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    PascalLike::ParseRun run(text, preprocessor);
    CodeMessageList& messages = run.messages;
    const bool parsed = messages.errorCount() == 0;

    // A tree with syntax errors is lowered too.
    ExternalRegistry externals;
    CodeGeneratorLLVM generator(&messages, &externals);
    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QStringLiteral("x86_64");
    generator.setTargetParams(params);
    generator.workingSymbolTable()->setTypeTree(typeTree());
    generator.compileProgram(run.tree());
    if (parsed && messages.errorCount() == 0 && generator.module()) {
        if (llvm::verifyModule(*generator.module(), &llvm::errs())) {
            generator.module()->print(llvm::errs(), nullptr);
            std::abort();
        }
    }
    generator.releaseModule();
    return 0;
}
