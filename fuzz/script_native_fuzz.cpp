// Preprocesses, parses and lowers arbitrary bytes as a script with the native
// code generator. No input may crash or hang the compiler; a program lowered
// without errors must be a module LLVM's verifier accepts. The module is
// released after every input, so stale contexts and types are met too.
#include "ast/AST.h"
#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"
#include "parser/ParseRun.h"
#include "semantics/SymbolTable.h"
#include "vm/ExternalRegistry.h"

#include <ExtQVariant.h>

#include <QString>

#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Support/raw_ostream.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PascalLike::Preprocessor* preprocessor = new PascalLike::Preprocessor;
    static const char* const arches[] = {"x86", "x86_64", "arm", "arm64"};

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    PascalLike::ParseRun run(text, preprocessor);
    CodeMessageList& messages = run.messages;
    const bool parsed = messages.errorCount() == 0;

    // A tree with syntax errors is lowered too.
    ExternalRegistry externals;
    CodeGeneratorLLVM generator(&messages, &externals);
    ExtQVariant params;
    params[QStringLiteral("extraParams")][QStringLiteral("arch")] = QString::fromLatin1(arches[size % 4]);
    generator.setTargetParams(params);
    generator.compileProgram(run.tree());
    if (parsed && messages.errorCount() == 0 && generator.module()) {
        if (llvm::verifyModule(*generator.module(), &llvm::errs()))
            __builtin_trap();
    }
    generator.releaseModule();
    return 0;
}
