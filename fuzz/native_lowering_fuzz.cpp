// Preprocesses, parses and lowers arbitrary bytes as a script with the native
// code generator for x86-64. No input may crash or hang the compiler; a
// program lowered without an error must be a module LLVM's verifier accepts
// (a broken module without a message is a finding). The module is released
// after every input, so stale contexts and types are met too.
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
#include <cstdlib>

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
