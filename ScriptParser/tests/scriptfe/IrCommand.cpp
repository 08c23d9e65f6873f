/*
 * Prints the LLVM assembly of a script that compiled without errors. NativeCompile does the
 * reading, parsing and lowering; the generator then writes its listing to a temporary folder, from
 * where it is read back and copied to standard output. Compile messages go out last, whether or
 * not a listing was made.
 */
#include "IrCommand.h"

#include "CommandOutput.h"
#include "NativeCompile.h"
#include "ReadFile.h"

#include "ast/CodeMessageList.h"
#include "native/CodeGeneratorLLVM.h"

#include <QTemporaryDir>

namespace {

int irUsageError(const char* text)
{
    std::fprintf(stderr, "scriptfe ir: %s\n", text);
    printIrUsage(stderr);
    return 2;
}

} // namespace

void printIrUsage(FILE* stream)
{
    std::fputs("       scriptfe ir FILE [--arch x86|x86_64|arm|arm64|stm32mp1] [--type-tree TREE.yaml]\n", stream);
}

int runIrCommand(int argc, char** argv)
{
    QString file;
    QString arch;
    bool hasArch = false;
    QString treeFile;
    const std::vector<ScriptOption> options{
        archOption(arch, hasArch),
        typeTreeOption(treeFile),
    };
    const std::string error = scanScriptArguments(argc, argv, options, file);
    if (!error.empty())
        return irUsageError(error.c_str());

    NativeCompile compile(file);
    int status = 0;
    // On false the reason is already printed and status is set, so nothing more is reported here.
    if (!compile.compileFor(arch, hasArch, treeFile, status))
        return status;
    CodeGeneratorLLVM& generator = compile.generator();

    // compileFor can return true with errors in the message list, because lowering can add its
    // own, so the count is checked here.
    status = compile.messages().errorCount() == 0 ? 0 : 1;
    if (status == 0) {
        QTemporaryDir dir;
        QByteArray text;
        QString readReason;
        const QString listing = dir.filePath(QStringLiteral("module.ll"));
        generator.writeAssembly(listing);
        if (!dir.isValid() || !readFileBytes(listing, text, readReason)) {
            status = fail(file, QStringLiteral("cannot write the module listing: ") + readReason);
        } else {
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            if (std::fflush(stdout) != 0)
                status = 1;
        }
    }
    generator.releaseModule();
    compile.writeMessages();
    return status;
}
