/*
 * Applies the tag-write instrumentation to an LLVM IR file and prints the resulting module. The
 * module is verified after the change and before anything is printed, so a broken result leaves
 * standard output empty and is reported through fail.
 */
#include "TagTouchCommand.h"

#include "CommandOutput.h"

#include "native/TagTouch.h"

#include <QString>

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/IRReader/IRReader.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>

#include <memory>
#include <string>

void printTagTouchUsage(FILE* stream)
{
    std::fputs("       scriptfe tagtouch FILE.ll\n", stream);
}

int runTagTouchCommand(int argc, char** argv)
{
    // argv holds only the command's own arguments, so the file is argv[0].
    if (argc != 1) {
        std::fputs("scriptfe tagtouch: one IR file\n", stderr);
        printTagTouchUsage(stderr);
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[0]);
    // Declared before the module because it must outlive it; locals are destroyed in reverse
    // order.
    llvm::LLVMContext context;
    llvm::SMDiagnostic diagnostic;
    std::unique_ptr<llvm::Module> module = llvm::parseIRFile(argv[0], diagnostic, context);
    if (!module) {
        std::string text;
        llvm::raw_string_ostream stream(text);
        diagnostic.print("scriptfe", stream);
        stream.flush();
        return fail(file, QStringLiteral("cannot read the module: ") + QString::fromStdString(text));
    }
    const int count = TagTouch::instrument(module.get());
    std::string verifierText;
    llvm::raw_string_ostream verifierStream(verifierText);
    if (llvm::verifyModule(*module, &verifierStream)) {
        verifierStream.flush();
        return fail(file, QStringLiteral("broken after the instrumentation: ") + QString::fromStdString(verifierText));
    }
    // A semicolon starts a comment in LLVM IR, so the output with this line can still be parsed as
    // a module.
    llvm::outs() << "; tag_touch: instrumented " << count << " store(s)\n";
    module->print(llvm::outs(), nullptr);
    llvm::outs().flush();
    return 0;
}
